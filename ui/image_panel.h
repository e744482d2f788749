// A borderless panel that shows one image it does not own, stretched to the
// largest square that fits. It keeps one scaled bitmap and rebuilds it only
// when the client size differs from the size it was made for.
//
// Owner protocol to show an image (or after its pixels changed): set
// m_image, set m_cachedWidth and m_cachedHeight to -1, call Refresh(true).
// To hide or show: set m_imageVisible, call Refresh(true).
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/panel.h>

class wxImagePanel : public wxPanel {
 public:
  explicit wxImagePanel(wxWindow* parent);
  ~wxImagePanel() override;

  // Draws the image into dc, whose size stands for the client size.
  void Render(wxDC& dc);

  // Shows image (not owned; it must stay at its address) and drops the
  // cached bitmap.
  void ShowImage(const wxImage* image);
  void SetImageVisible(bool visible);

  const wxImage* m_image = nullptr;
  wxBitmap m_scaledBitmap;
  int m_cachedWidth = -1;
  int m_cachedHeight = -1;
  int m_offsetX = 0;
  bool m_imageVisible = true;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);

  wxDECLARE_EVENT_TABLE();
};

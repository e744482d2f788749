#include "ui/image_panel.h"

#include <wx/dcclient.h>

#include "ui/square_fit.h"

wxBEGIN_EVENT_TABLE(wxImagePanel, wxPanel) EVT_PAINT(wxImagePanel::OnPaint)
    EVT_SIZE(wxImagePanel::OnSize) wxEND_EVENT_TABLE()

        wxImagePanel::wxImagePanel(wxWindow* parent) {
  Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER,
         "panel");
}

wxImagePanel::~wxImagePanel() {
  m_scaledBitmap = wxBitmap();
}

void wxImagePanel::ShowImage(const wxImage* image) {
  m_image = image;
  m_cachedWidth = -1;
  m_cachedHeight = -1;
  Refresh(true);
}

void wxImagePanel::SetImageVisible(bool visible) {
  m_imageVisible = visible;
  Refresh(true);
}

void wxImagePanel::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  Render(dc);
}

void wxImagePanel::OnSize(wxSizeEvent& event) {
  Refresh(true);
  event.Skip();
}

void wxImagePanel::Render(wxDC& dc) {
  if (!m_image || !m_imageVisible) return;
  int w = 0, h = 0;
  dc.GetSize(&w, &h);
  if (w != m_cachedWidth || h != m_cachedHeight) {
    const tb::ui::SquareFit fit = tb::ui::FitSquare(w, h);
    m_offsetX = fit.offsetX;
    // The toolkit's own scaling, nearest neighbour (it averages a whole-
    // number shrink); a zero side or an empty image gives no image.
    wxImage scaled;
    if (fit.side > 0 && m_image->IsOk())
      scaled = m_image->Scale(fit.side, fit.side, wxIMAGE_QUALITY_NORMAL);
    // An empty image or a zero side gives an empty bitmap: nothing is drawn.
    m_scaledBitmap = scaled.IsOk() ? wxBitmap(scaled, -1) : wxBitmap();
    m_cachedWidth = w;
    m_cachedHeight = h;
  }
  if (m_scaledBitmap.IsOk()) dc.DrawBitmap(m_scaledBitmap, m_offsetX, 0, false);
}

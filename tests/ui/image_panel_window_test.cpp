// The image panel's square scaling and its cached bitmap, drawn for real.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include <algorithm>

#include "tests/ui/window_harness.h"
#include "ui/image_panel.h"

namespace {

using tb::uitest::Pump;

// Red never occurs in the test images, so red pixels are background.
wxImage Pattern(int w, int h, unsigned char shift = 0) {
  wxImage img(w, h, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.SetRGB(x, y, 0, (unsigned char)(x * 3 + shift), (unsigned char)(y * 3 + 1));
  return img;
}

struct Drawn {
  wxImage pixels;
  wxRect box;  // bounding box of the non-background pixels; empty if none
};

Drawn RenderAt(wxImagePanel* panel, int w, int h) {
  wxBitmap bmp(w, h, 24);
  {
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
    panel->Render(dc);
  }
  Drawn d{bmp.ConvertToImage(), {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (d.pixels.GetRed(x, y) != 255) d.box.Union(wxRect(x, y, 1, 1));
  return d;
}

class ImagePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "panel");
    panel_ = new wxImagePanel(frame_);
    frame_->Show();
    Pump(20);
  }
  void TearDown() override {
    panel_->ShowImage(nullptr);  // the test's images go before the window
    frame_->Destroy();
    Pump(20);
  }
  wxFrame* frame_ = nullptr;
  wxImagePanel* panel_ = nullptr;
};

TEST_F(ImagePanelTest, DrawsTheLargestSquareAtTheTopCentredHorizontally) {
  const wxImage square = Pattern(64, 64), wide = Pattern(64, 32);
  const struct {
    const wxImage* image;
    int w, h;
    wxRect expected;
  } cases[] = {
      {&square, 300, 200, {50, 0, 200, 200}},
      {&square, 200, 300, {0, 0, 200, 200}},
      {&square, 201, 100, {50, 0, 100, 100}},
      {&wide, 100, 100, {0, 0, 100, 100}},
      {&square, 64, 64, {0, 0, 64, 64}},
      {&square, 40, 32, {4, 0, 32, 32}},  // a whole-number shrink
  };
  // The shrink averages: a sampler of its own would show other pixels.
  const wxImage half = square.Scale(32, 32, wxIMAGE_QUALITY_NORMAL);
  EXPECT_NE(half.GetGreen(1, 0), square.GetGreen(2, 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    panel_->ShowImage(c.image);
    const Drawn d = RenderAt(panel_, c.w, c.h);
    EXPECT_EQ(d.box, c.expected);
    EXPECT_EQ(panel_->m_offsetX, c.expected.x);
    // Exactly what the toolkit's Scale gives: the panel's bitmap and what
    // it draws (a non-integer factor samples; 64 -> 32 averages).
    const wxImage scaled =
        c.image->Scale(c.expected.width, c.expected.width, wxIMAGE_QUALITY_NORMAL);
    const wxImage bitmap = panel_->m_scaledBitmap.ConvertToImage();
    ASSERT_EQ(bitmap.GetSize(), scaled.GetSize());
    EXPECT_TRUE(std::equal(scaled.GetData(),
                           scaled.GetData() + 3 * c.expected.width * c.expected.width,
                           bitmap.GetData()));
    for (int y = 0; y < c.expected.height; ++y)
      for (int x = 0; x < c.expected.width; ++x) {
        ASSERT_EQ(d.pixels.GetGreen(c.expected.x + x, y), scaled.GetGreen(x, y)) << x << "," << y;
        ASSERT_EQ(d.pixels.GetBlue(c.expected.x + x, y), scaled.GetBlue(x, y)) << x << "," << y;
      }
  }
}

TEST_F(ImagePanelTest, KeepsItsBitmapUntilTheSizeChangesOrTheOwnerResetsIt) {
  wxImage image = Pattern(8, 8);
  panel_->ShowImage(&image);
  const unsigned char before = RenderAt(panel_, 80, 80).pixels.GetGreen(0, 0);
  // The pixels change behind the panel's back: the cached bitmap stays.
  image = Pattern(8, 8, 100);
  EXPECT_EQ(RenderAt(panel_, 80, 80).pixels.GetGreen(0, 0), before);
  // A new size rebuilds it.
  EXPECT_EQ(RenderAt(panel_, 40, 40).pixels.GetGreen(0, 0), before + 100);
  image = Pattern(8, 8, 50);
  EXPECT_EQ(RenderAt(panel_, 40, 40).pixels.GetGreen(0, 0), before + 100);
  // The owner protocol rebuilds it at the same size.
  panel_->ShowImage(&image);
  EXPECT_EQ(panel_->m_cachedWidth, -1);
  EXPECT_EQ(RenderAt(panel_, 40, 40).pixels.GetGreen(0, 0), before + 50);
  EXPECT_EQ(panel_->m_cachedWidth, 40);
}

TEST_F(ImagePanelTest, ShowsOnlyTheBackgroundWhenHiddenEmptyOrZeroSized) {
  wxImage image = Pattern(8, 8);
  EXPECT_TRUE(RenderAt(panel_, 50, 50).box.IsEmpty());  // no image yet
  panel_->ShowImage(&image);
  panel_->SetImageVisible(false);
  EXPECT_TRUE(RenderAt(panel_, 50, 50).box.IsEmpty());
  panel_->SetImageVisible(true);  // shown again: the image is back
  EXPECT_EQ(RenderAt(panel_, 50, 50).box, wxRect(0, 0, 50, 50));
  const wxImage empty;
  panel_->ShowImage(&empty);  // a file that failed to load
  EXPECT_TRUE(RenderAt(panel_, 50, 50).box.IsEmpty());
  panel_->ShowImage(&image);
  {
    wxMemoryDC zero;  // no bitmap: a 0 x 0 area
    panel_->Render(zero);
  }
  EXPECT_EQ(panel_->m_cachedWidth, 0);
  EXPECT_EQ(panel_->m_cachedHeight, 0);
  EXPECT_EQ(RenderAt(panel_, 30, 20).box, wxRect(5, 0, 20, 20));
}

TEST_F(ImagePanelTest, PaintsInItsWindow) {
  wxImage image = Pattern(8, 8);
  panel_->SetSize(120, 60);
  panel_->ShowImage(&image);
  tb::uitest::PumpUntil([&] { return panel_->m_cachedWidth == 120; });
  EXPECT_EQ(panel_->m_cachedHeight, 60);
  EXPECT_EQ(panel_->m_offsetX, 30);
}

}  // namespace

// The window's size and place between runs: a first start keeps the fitted
// size; a later one takes what the last window had when it closed.
#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/fileconf.h>

#include "tests/support/fixture_dataset.h"
#include "tests/ui/window_harness.h"
#include "ui/breaker_frame.h"
#include "ui/window_geometry.h"

namespace {

using namespace tb::uitest;

TEST(Geometry, SecondRunTakesTheLastWindowsSizeAndPlace) {
  WorkDir dir;
  const fs::path configDir = tb::testing::MakeTempDir("tb-config");
  wxConfigBase* previous = wxConfigBase::Set(new wxFileConfig(
      "tilebreaker", "", (configDir / "tilebreaker.conf").string(), "", wxCONFIG_USE_LOCAL_FILE));

  BreakerFrame* f = OpenFrame();
  ASSERT_NE(f, nullptr);
  const wxSize fitted = f->GetSize();
  EXPECT_FALSE(tb::ui::RememberGeometry(f));
  EXPECT_EQ(f->GetSize(), fitted);
  const wxRect moved(40, 30, fitted.x + 120, fitted.y + 60);
  f->SetSize(moved);
  Pump(200);
  const wxRect before = f->GetRect();
  CloseFrame(f);
  wxConfigBase::Get()->Flush();

  f = OpenFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GetSize(), fitted);
  EXPECT_TRUE(tb::ui::RememberGeometry(f));
  Pump(200);
  EXPECT_EQ(f->GetSize(), before.GetSize());
  EXPECT_EQ(f->GetPosition(), before.GetPosition());
  CloseFrame(f);
  // Nothing was written into the working directory.
  EXPECT_FALSE(dir.Exists("tilebreaker.conf"));

  delete wxConfigBase::Set(previous);
  fs::remove_all(configDir);
}

}  // namespace

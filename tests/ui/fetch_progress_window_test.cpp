// The first start's progress dialog in a real window, over a fetch that
// reports the steps the test lets it: the button says "Отмена", the bar
// follows the ranking's reports, and a real click on the button stops the
// fetch, the dialog staying until the fetch has ended.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/background_fetch.h"
#include "app/fetch_progress_dialog.h"
#include "tests/ui/window_harness.h"

namespace tb::uitest {
namespace {

using dataset::FetchProgress;
using dataset::FetchStep;

template <class T>
T* ChildOf(wxWindow* parent) {
  for (wxWindow* w : parent->GetChildren())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// Reports steps[i] once the test has let i + 1 steps through, then waits
// to be stopped.
class ScriptedFetch {
 public:
  explicit ScriptedFetch(std::vector<FetchProgress> steps) : steps_(std::move(steps)) {}

  void Let(size_t steps) { allowed_ = steps; }
  bool Stopped() const { return stopped_; }

  Result<dataset::FetchReport> operator()(const dataset::FetchOptions& o) {
    auto waitFor = [&](auto&& ready) {
      while (!ready() && !o.cancel->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return !o.cancel->load();
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (!waitFor([&] { return allowed_.load() > i; })) break;
      o.progress(steps_[i]);
    }
    waitFor([] { return false; });
    stopped_ = true;
    return Failure{Error::Cancelled, "stopped by the user"};
  }

 private:
  const std::vector<FetchProgress> steps_;
  std::atomic<size_t> allowed_{0};
  std::atomic<bool> stopped_{false};
};

TEST(FetchProgressWindow, RankingMovesTheBarAndOtmenaStopsTheFetch) {
  ScriptedFetch script({{FetchStep::Place, 40, 40},
                        {FetchStep::Rank, 0, 0},
                        {FetchStep::Rank, 10, 50},
                        {FetchStep::Rank, 25, 50},
                        {FetchStep::Rank, 40, 50}});
  app::BackgroundFetch fetch({}, [&](const dataset::FetchOptions& o) { return script(o); });
  // Goes before the fetch, which a failed assertion then stops.
  app::FetchProgressDialog dialog(nullptr, fetch);
  dialog.Show();
  ASSERT_TRUE(PumpUntil([&] { return dialog.IsShownOnScreen(); }));
  auto* bar = ChildOf<wxGauge>(&dialog);
  auto* line = ChildOf<wxStaticText>(&dialog);
  auto* stop = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_CANCEL));
  ASSERT_TRUE(bar && line && stop);
  EXPECT_EQ(stop->GetLabel().utf8_string(), "Отмена");

  // The bar's value after each step of the script (-1: it pulses).
  const std::vector<int> expected = {100, -1, 20, 50, 80};
  for (size_t step = 0; step < expected.size(); ++step) {
    script.Let(step + 1);
    if (expected[step] < 0) {
      EXPECT_TRUE(PumpUntil([&] {
        return line->GetLabel().utf8_string() == "Ранжирование кандидатов (nearest.bin)…";
      }));
      continue;
    }
    EXPECT_TRUE(PumpUntil([&] { return bar->GetValue() == expected[step]; }))
        << "step " << step << ": " << bar->GetValue();
  }

  // A real click on the button: the fetch is asked to stop, and the dialog
  // goes once it has.
  const wxRect at = stop->GetScreenRect();
  ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(at.x + at.width / 2),
                        std::to_string(at.y + at.height / 2), "click", "1"}),
            0);
  ASSERT_TRUE(PumpUntil([&] { return dialog.FetchEnded(); }));
  EXPECT_TRUE(script.Stopped());
  EXPECT_FALSE(dialog.IsShown());
  auto outcome = fetch.Outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), Error::Cancelled);
}

}  // namespace
}  // namespace tb::uitest

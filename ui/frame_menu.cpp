// The menu bar above the specified layout, and the menu commands that have no button: go to a tile,
// the next or previous unexplained tile, the key list and the program's description. Every command
// gives the keys back to KeyPanel.
#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include <string>
#include <type_traits>

#include "ui/breaker_frame.h"
#include "ui/message.h"
#include "ui/status_line.h"
#include "ui/table_scan.h"
#include "ui/ui_texts.h"

#ifndef TB_VERSION
#define TB_VERSION "unknown"
#endif

namespace text = tb::ui::text;
using tb::ui::ShowMessage;
using tb::ui::Utf8;

using tb::ui::kSearchField;

void BreakerFrame::BuildMenuBar() {
  auto* bar = new wxMenuBar;
  // Items are bound by the ids the menus give them. Labels carry their
  // shortcuts; none uses a key of the keyboard table, which reaches
  // OnCharHook whatever the modifiers. The exit item is the toolkit's
  // standard one, with a shortcut of its own so that it gets no Ctrl+Q.
  auto add = [this](wxMenu* menu, const char* label, auto handler, int id = wxID_ANY) {
    wxMenuItem* item = menu->Append(id, Utf8(label));
    if constexpr (std::is_member_function_pointer_v<decltype(handler)>)
      Bind(wxEVT_MENU, handler, this, item->GetId());
    else
      Bind(wxEVT_MENU, handler, item->GetId());
    return item;
  };

  auto* file = new wxMenu;
  add(file, text::kMenuSave, &BreakerFrame::OnSave);
  file->AppendSeparator();
  add(
      file, text::kMenuExit, [this](wxCommandEvent&) { Close(); }, wxID_EXIT);
  bar->Append(file, Utf8(text::kMenuFile));

  auto* go = new wxMenu;
  add(go, text::kMenuGoToTile, &BreakerFrame::OnGoToTile);
  add(go, text::kMenuNextUnexplained, &BreakerFrame::OnNextUnexplained);
  add(go, text::kMenuPrevUnexplained, &BreakerFrame::OnPrevUnexplained);
  add(go, text::kMenuRandomWorst, &BreakerFrame::PickRandomWorst);
  go->AppendSeparator();
  add(go, text::kMenuOverview, &BreakerFrame::OnOverview);
  bar->Append(go, Utf8(text::kMenuGo));

  auto* edit = new wxMenu;
  add(edit, text::kMenuUndo, &BreakerFrame::OnUndo);
  wxMenuItem* redo = add(edit, text::kMenuRedo, &BreakerFrame::OnRedo);
  redo->AddExtraAccel(wxAcceleratorEntry(wxACCEL_CTRL, 'Y'));
  bar->Append(edit, Utf8(text::kMenuEdit));

  auto* breakdown = new wxMenu;
  add(breakdown, text::kMenuSearch, &BreakerFrame::OnSearch);
  add(breakdown, text::kMenuSearchKeepLayers, &BreakerFrame::OnSearchKeepLayers);
  add(breakdown, text::kMenuSearchKeepMasks, &BreakerFrame::OnSearchKeepMasks);
  batchItem_ = add(breakdown, text::kMenuBatch, &BreakerFrame::OnBatchSearch);
  bar->Append(breakdown, Utf8(text::kMenuBreakdown));

  auto* help = new wxMenu;
  add(help, text::kMenuKeys, &BreakerFrame::OnShowKeys);
  add(help, text::kMenuAbout, &BreakerFrame::OnAbout, wxID_ABOUT);
  bar->Append(help, Utf8(text::kMenuHelp));

  SetMenuBar(bar);
  batchSaveTimer_.SetOwner(this);
  Bind(wxEVT_TIMER, &BreakerFrame::OnBatchSaveTimer, this, batchSaveTimer_.GetId());
}

void BreakerFrame::GoToTile(uint32_t tile) {
  CurrentTile = tile;
  RefreshView(true);
}

void BreakerFrame::OnGoToTile(wxCommandEvent&) {
  wxTextEntryDialog dialog(this, Utf8(text::kGoToPrompt), Utf8(text::kGoToTitle),
                           wxString::Format("%u", CurrentTile));
  if (dialog.ShowModal() == wxID_OK) {
    const auto tile = tb::ui::ParseTileNumber(dialog.GetValue().utf8_string());
    if (tile) {
      GoToTile(*tile);
      return;
    }
    ShowMessage(Utf8(text::kGoToRefused));
  }
  KeyPanel->SetFocus();
}

void BreakerFrame::OnNextUnexplained(wxCommandEvent&) {
  if (auto tile = tb::ui::NextUnexplained(RecordTable, CurrentTile, true)) return GoToTile(*tile);
  status_->Show(kSearchField, text::kAllExact);
  KeyPanel->SetFocus();
}

void BreakerFrame::OnPrevUnexplained(wxCommandEvent&) {
  if (auto tile = tb::ui::NextUnexplained(RecordTable, CurrentTile, false)) return GoToTile(*tile);
  status_->Show(kSearchField, text::kAllExact);
  KeyPanel->SetFocus();
}

void BreakerFrame::OnShowKeys(wxCommandEvent&) {
  ShowMessage(Utf8(text::kKeysText));
  KeyPanel->SetFocus();
}

void BreakerFrame::OnAbout(wxCommandEvent&) {
  ShowMessage(wxString::Format(Utf8(text::kAboutText), TB_VERSION, wxGetCwd()));
  KeyPanel->SetFocus();
}

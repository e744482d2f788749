#include "ui/window_menu.h"

#include <wx/menu.h>
#include <wx/textdlg.h>
#include <wx/utils.h>

#include "ui/message.h"
#include "ui/table_scan.h"
#include "ui/ui_texts.h"

#ifndef TB_VERSION
#define TB_VERSION "unknown"
#endif

namespace tb::ui {

WindowMenu::WindowMenu(WindowHost& host, StatusLine& status) : host_(host), status_(status) {
  for (wxMenu*& menu : menus_) menu = new wxMenu;

  Add(kFileMenu, text::kMenuSave, &WindowMenu::OnSave, this);
  AddSeparator(kFileMenu);
  // The toolkit's standard exit item, with a shortcut of its own so that it
  // gets no Ctrl+Q.
  Add(kFileMenu, text::kMenuExit, &WindowMenu::OnExit, this, wxID_EXIT);

  Add(kGoMenu, text::kMenuGoToTile, &WindowMenu::OnGoToTile, this);
  Add(kGoMenu, text::kMenuNextUnexplained, &WindowMenu::OnNextUnexplained, this);
  Add(kGoMenu, text::kMenuPrevUnexplained, &WindowMenu::OnPrevUnexplained, this);
  Add(kGoMenu, text::kMenuRandomWorst, &WindowMenu::OnRandomWorst, this);

  Add(kHelpMenu, text::kMenuKeys, &WindowMenu::OnShowKeys, this);
  Add(kHelpMenu, text::kMenuAbout, &WindowMenu::OnAbout, this, wxID_ABOUT);
}

WindowMenu::~WindowMenu() {
  if (!attached_)
    for (wxMenu* menu : menus_) delete menu;
}

wxMenuItem* WindowMenu::Append(Menu menu, const char* label, int id) {
  return menus_[menu]->Append(id, Utf8(label));
}

int WindowMenu::ItemId(const wxMenuItem* item) {
  return item->GetId();
}

void WindowMenu::AddSeparator(Menu menu) {
  menus_[menu]->AppendSeparator();
}

void WindowMenu::Attach() {
  auto* bar = new wxMenuBar;
  const char* titles[kMenuCount] = {text::kMenuFile, text::kMenuGo, text::kMenuEdit,
                                    text::kMenuBreakdown, text::kMenuHelp};
  for (size_t m = 0; m < kMenuCount; ++m) bar->Append(menus_[m], Utf8(titles[m]));
  host_.Window()->SetMenuBar(bar);
  attached_ = true;
}

void WindowMenu::OnSave(wxCommandEvent&) {
  host_.Save();
}

void WindowMenu::OnExit(wxCommandEvent&) {
  host_.Window()->Close();
}

void WindowMenu::OnGoToTile(wxCommandEvent&) {
  wxTextEntryDialog dialog(host_.Window(), Utf8(text::kGoToPrompt), Utf8(text::kGoToTitle),
                           wxString::Format("%u", host_.Tile()));
  if (dialog.ShowModal() == wxID_OK) {
    const auto tile = ParseTileNumber(dialog.GetValue().utf8_string());
    if (tile) {
      host_.ShowTile(*tile);
      return;
    }
    ShowMessage(Utf8(text::kGoToRefused));
  }
  host_.KeyWindow()->SetFocus();
}

void WindowMenu::OnNextUnexplained(wxCommandEvent&) {
  StepUnexplained(true);
}

void WindowMenu::OnPrevUnexplained(wxCommandEvent&) {
  StepUnexplained(false);
}

void WindowMenu::StepUnexplained(bool forward) {
  if (auto tile = NextUnexplained(host_.Records(), host_.Tile(), forward))
    return host_.ShowTile(*tile);
  status_.Show(kSearchField, text::kAllExact);
  host_.KeyWindow()->SetFocus();
}

void WindowMenu::OnRandomWorst(wxCommandEvent&) {
  host_.JumpToRandomWorst();
}

void WindowMenu::OnShowKeys(wxCommandEvent&) {
  ShowMessage(Utf8(text::kKeysText));
  host_.KeyWindow()->SetFocus();
}

void WindowMenu::OnAbout(wxCommandEvent&) {
  ShowMessage(wxString::Format(Utf8(text::kAboutText), TB_VERSION, wxGetCwd()));
  host_.KeyWindow()->SetFocus();
}

}  // namespace tb::ui

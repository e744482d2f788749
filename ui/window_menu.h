// The main window's menu bar and the commands in it that have no button:
// go to a tile, the next or previous unexplained tile, the key list, the
// program's description and the exit, beside the window's own save and
// random jump. The other parts put their commands in its menus before the
// bar goes on the window. Every command of its own gives the keys back to
// the key panel.
#pragma once

#include <wx/event.h>
#include <wx/frame.h>

#include <array>

#include "ui/status_line.h"
#include "ui/window_host.h"

class wxMenu;
class wxMenuBar;
class wxMenuItem;

namespace tb::ui {

class WindowMenu : public wxEvtHandler {
 public:
  // The menus, left to right.
  enum Menu { kFileMenu, kGoMenu, kEditMenu, kBreakdownMenu, kHelpMenu, kMenuCount };

  // Makes the menus with the items of its own; Attach puts them on the
  // window.
  WindowMenu(WindowHost& host, StatusLine& status);
  ~WindowMenu() override;
  WindowMenu(const WindowMenu&) = delete;
  WindowMenu& operator=(const WindowMenu&) = delete;

  // Appends an item to `menu` whose command calls handler->*method. A label
  // may carry its shortcut; none uses a key of the keyboard table, which
  // reaches the key panel whatever the modifiers.
  template <class Class, class Handler>
  wxMenuItem* Add(Menu menu, const char* label, void (Class::*method)(wxCommandEvent&),
                  Handler* handler, int id = wxID_ANY) {
    wxMenuItem* item = Append(menu, label, id);
    host_.Window()->Bind(wxEVT_MENU, method, handler, ItemId(item));
    return item;
  }
  void AddSeparator(Menu menu);

  // Puts the bar on the window, once every part has added its items.
  void Attach();

 private:
  wxMenuItem* Append(Menu menu, const char* label, int id);
  static int ItemId(const wxMenuItem* item);

  void OnSave(wxCommandEvent& event);
  void OnExit(wxCommandEvent& event);
  void OnGoToTile(wxCommandEvent& event);
  void OnNextUnexplained(wxCommandEvent& event);
  void OnPrevUnexplained(wxCommandEvent& event);
  void OnRandomWorst(wxCommandEvent& event);
  void OnShowKeys(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void StepUnexplained(bool forward);

  WindowHost& host_;
  StatusLine& status_;
  std::array<wxMenu*, kMenuCount> menus_{};
  bool attached_ = false;  // the bar, and with it the menus, is the window's
};

}  // namespace tb::ui

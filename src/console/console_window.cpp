// The console window: fills the level and title boxes from the profiles, saves them, and hides
// and shows itself on Ctrl+F1, which also brings it back after the operator closed it.
#include "console/console_window.h"

#include <array>
#include <string>
#include <string_view>

#include "console/console_layout.h"
#include "pet/pet_record.h"
#include "platform/window.h"
#include "store/profile_store.h"
#include "work/work_record.h"

namespace console {
namespace {

constexpr std::string_view kConsoleFile = "控制台.ini";
constexpr std::string_view kConsoleSection = "控制台";
constexpr std::string_view kContactGroupKey = "联系群";
constexpr std::string_view kInformationCaption = "信息：";
constexpr const char* kLevelsSaved = "保存等级配置成功！";
constexpr const char* kTitlesSaved = "保存等级设置成功";

// The one console window of the module, or null while none is open.
platform::WindowHandle open_window = nullptr;
// What the last hotkey registration returned: its identifier, or 0 if it failed. Kept while
// the module is loaded; a window created anew registers again and replaces it.
int hotkey_identifier = 0;
// While the operator has closed the window: the hidden window that holds Ctrl+F1 so that the
// key brings the console back (a host may never ask for the command list again), and what
// its registration returned.
platform::WindowHandle reopen_window = nullptr;
int reopen_identifier = 0;
// Set while the module unloads: a window destroyed then is not waited for with the hotkey.
bool unloading = false;

// Shows every name of a group in its box; a missing key shows as an empty box. Both groups are
// filled, since a save writes every box of its group: an empty box would erase its key.
template <std::size_t N>
void FillBoxes(platform::WindowHandle window, const std::array<std::string_view, N>& boxes,
               const std::array<std::string, N>& names) {
  for (std::size_t i = 0; i < N; ++i) {
    platform::SetControlText(window, ControlIndex(boxes[i]), names[i]);
  }
}

// What every box of a group holds, changed or not, empty or not: a save writes all of them,
// as one unit of work, before the success box shows.
template <std::size_t N>
std::array<std::string, N> BoxTexts(platform::WindowHandle window,
                                    const std::array<std::string_view, N>& boxes) {
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i)
    texts[i] = platform::ControlText(window, ControlIndex(boxes[i]));
  return texts;
}

void WindowCreated(platform::WindowHandle window) {
  hotkey_identifier = platform::RegisterControlHotkey(window, 1);
  FillBoxes(window, LevelBoxes(), pet::ReadLevelNames(pet::PetFilePath()));
  FillBoxes(window, TitleBoxes(), work::ReadTitles(work::WorkFilePath()));
  // The contact group is the operator's own setting; unset, the notice names none.
  platform::SetControlText(window, ControlIndex(kNoticeName),
                           NoticeText(store::ReadProfileValue(store::ProfilePath(kConsoleFile),
                                                              kConsoleSection, kContactGroupKey)));
}

void ButtonClicked(platform::WindowHandle window, std::size_t control) {
  if (control == ControlIndex("按钮1")) {
    pet::WriteLevelNames(pet::PetFilePath(), BoxTexts(window, LevelBoxes()));
    platform::ShowInformationBox(kLevelsSaved, kInformationCaption);
  } else if (control == ControlIndex("按钮3")) {
    work::WriteTitles(work::WorkFilePath(), BoxTexts(window, TitleBoxes()));
    platform::ShowInformationBox(kTitlesSaved, kInformationCaption);
  }
}

void HotkeyPressed(platform::WindowHandle window, int identifier) {
  // A failed registration leaves 0, which no press may match.
  if (hotkey_identifier == 0 || identifier != hotkey_identifier) return;
  platform::SetWindowVisible(window, !platform::WindowVisible(window));
}

void ReopenPressed(platform::WindowHandle, int identifier) {
  if (reopen_identifier == 0 || identifier != reopen_identifier) return;
  OpenConsoleWindow();
}

constexpr platform::WindowEvents kReopenEvents = {nullptr, nullptr, ReopenPressed, nullptr};

void StopWaitingForReopen() {
  platform::DestroyLayoutWindow(reopen_window);
  reopen_window = nullptr;
  reopen_identifier = 0;
}

void WindowDestroyed(platform::WindowHandle window) {
  if (window != open_window) return;
  open_window = nullptr;
  if (unloading) return;
  // Closed by the operator. The window's own registration is gone with it; a hidden window
  // takes Ctrl+F1 over until the console opens again.
  reopen_window = platform::CreateHotkeyWindow(kReopenEvents);
  reopen_identifier = platform::RegisterControlHotkey(reopen_window, 1);
  if (reopen_identifier == 0) StopWaitingForReopen();
}

constexpr platform::WindowEvents kEvents = {WindowCreated, ButtonClicked, HotkeyPressed,
                                            WindowDestroyed};

}  // namespace

void OpenConsoleWindow() {
  // The hidden window lets go of Ctrl+F1 first, so that the new console can register it.
  StopWaitingForReopen();
  if (platform::WindowExists(open_window)) {
    // Hidden by the hotkey: an operator who asks for the window expects to see it.
    if (!platform::WindowVisible(open_window)) platform::SetWindowVisible(open_window, true);
    platform::BringWindowForward(open_window);
    return;
  }
  open_window = platform::CreateLayoutWindow(ConsoleWindowLayout(), kEvents);
}

void CloseConsoleWindow() {
  unloading = true;
  platform::DestroyLayoutWindow(open_window);
  open_window = nullptr;
  StopWaitingForReopen();
  platform::ReleaseWindowFacility();
  unloading = false;
}

}  // namespace console

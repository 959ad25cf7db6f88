#pragma once

#include <functional>
#include <string>

namespace studio::shell {

// Called once with nothing (success) or the failure text.
using OpenerDone = std::function<void(std::string error)>;

// Hands an address to the system's handler (xdg-open, found on PATH). Addresses the opener does
// not accept (anything but http, https, mailto and tel) are refused without starting anything.
// Runs on the UI thread; `done` is called there.
void open_url(const std::string& url, OpenerDone done);

// Shows a file or folder in the file manager: the desktop's FileManager1 service when there is
// one, else the containing folder through xdg-open.
void reveal_item_in_dir(const std::string& path, OpenerDone done);

}  // namespace studio::shell

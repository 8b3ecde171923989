// The small boxes a listing window asks through: one line of text (go to an address, find a
// text or a byte pattern), optionally with a check box ("Regular expression"), and the file
// to save a listing to. Tests answer them through the answerer instead of a user.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tarnwick::ui {

struct PromptRequest {
  std::wstring title;
  std::wstring label;
  std::wstring text;   // shown at first, selected
  std::wstring check;  // the check box's text; empty for none
  bool checked = false;
};

struct PromptAnswer {
  std::wstring text;
  bool checked = false;
};

// Asks for one line of text in a modal box over `owner`; nullopt when the user cancels.
std::optional<PromptAnswer> PromptText(HWND owner, const PromptRequest& request);

// Asks where to save a file (the system's Save As box), proposing `name`; nullopt on cancel.
std::optional<std::wstring> PromptSavePath(HWND owner, const std::wstring& title,
                                           const std::wstring& name);

// In tests: answers every prompt instead of showing it (for the save box the request has the
// title and the proposed name as its text). nullptr shows the boxes again.
using PromptAnswerer = std::optional<PromptAnswer> (*)(const PromptRequest& request);
void SetPromptAnswerer(PromptAnswerer answerer);

}  // namespace tarnwick::ui

// How the core shows a message to the user: the desktop program shows a modal message box
// with an OK button, the command line prints the text to stderr, tests record it. One port
// is handed to the code that may show a message, so no core code talks to a window itself.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::base {

enum class MessageIcon {
  kNone,
  kInformation,
  kExclamation,
  kCritical,
};

// The program's title, the caption of messages that carry no title of their own.
inline constexpr std::string_view kProgramTitle = "Tarnwick";

class MessagePort {
 public:
  virtual ~MessagePort() = default;
  // Shows `text` (UTF-8) under `title`; returns when the user has dismissed it.
  virtual void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) = 0;
};

// Writes each message as one line "title: text" to a stream (the command line's stderr).
class StreamMessagePort : public MessagePort {
 public:
  explicit StreamMessagePort(std::ostream& out) : out_(out) {}
  void ShowMessage(std::string_view text, std::string_view title, MessageIcon) override {
    out_ << title << ": " << text << '\n';
  }

 private:
  std::ostream& out_;
};

// Keeps every message shown, for tests.
class RecordingMessagePort : public MessagePort {
 public:
  struct Message {
    std::string text;
    std::string title;
    MessageIcon icon;
  };
  void ShowMessage(std::string_view text, std::string_view title, MessageIcon icon) override {
    messages.push_back({std::string(text), std::string(title), icon});
  }
  std::vector<Message> messages;
};

}  // namespace tarnwick::base

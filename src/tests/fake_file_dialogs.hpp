// File dialogs that answer from a script instead of asking a person, and record what was asked.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/file_dialog.hpp"

class FakeFileDialogs final : public platform::FileDialogs {
 public:
  struct Call {
    std::string kind;  // "open", "save" or "folder"
    platform::FileFilter filter;
  };

  bool init_ok = true;
  std::string init_error = "no display";
  std::deque<platform::DialogResult> answers;  // the next answers, in order; cancelled when none is left
  std::vector<Call> calls;

  bool init() override { return init_ok; }
  void shutdown() override {}
  std::string error() const override { return init_ok ? std::string() : init_error; }
  platform::DialogResult open_file(const platform::FileFilter& filter) override {
    return Answer("open", filter);
  }
  platform::DialogResult save_file(const platform::FileFilter& filter) override {
    return Answer("save", filter);
  }
  platform::DialogResult pick_folder() override { return Answer("folder", {}); }

  void Choose(std::string path) { answers.push_back({platform::DialogStatus::Chosen, std::move(path), {}}); }
  void Cancel() { answers.push_back({platform::DialogStatus::Cancelled, {}, {}}); }

 private:
  platform::DialogResult Answer(const char* kind, const platform::FileFilter& filter) {
    calls.push_back(Call{kind, filter});
    if (answers.empty()) return {};
    platform::DialogResult r = answers.front();
    answers.pop_front();
    return r;
  }
};

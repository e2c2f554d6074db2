/*
 * Every panel is recorded in `shown`. A modal panel holds a SimMainLoop::Modal while it returns
 * the next scripted answer, so timer firings that wait out modals are deferred. A sheet parks its
 * handler in a queue for its kind until endSaveSheet() or endOpenSheet().
 */
#pragma once
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Panels.h"
#include "sim/SimMainLoop.h"

namespace trelk {

// Records every panel. Modal panels answer from queues of scripted answers (Cancel when empty);
// sheets wait until the test ends them, oldest first. A modal panel is a modal of the loop, if given
// one; a sheet is not.
class SimPanels : public Panels {
 public:
  // With the default empty loop, the Modal guard counts nothing.
  explicit SimPanels(std::weak_ptr<SimMainLoop> loop = {}) : loop_(std::move(loop)) {}

  struct Shown {
    std::optional<SavePanelOptions> save;
    std::optional<OpenPanelOptions> open;
    std::shared_ptr<Window> sheetWindow;  // none: run application-modal
  };
  std::vector<Shown> shown;
  std::deque<SavePanelAnswer> saveAnswers;
  std::deque<OpenPanelAnswer> openAnswers;

  SavePanelAnswer runSavePanel(const SavePanelOptions& options) override {
    // The guard lives until return. Its end reschedules the held firings, which run only the next
    // time the loop runs, after this answer.
    SimMainLoop::Modal modal(loop_);
    shown.push_back({options, std::nullopt, nullptr});
    return take(saveAnswers);
  }
  void beginSavePanelSheet(const SavePanelOptions& options, const std::shared_ptr<Window>& window,
                           OneShot<void(SavePanelAnswer)> handler) override {
    shown.push_back({options, std::nullopt, window});
    saveSheets_.push_back(std::move(handler));
  }
  OpenPanelAnswer runOpenPanel(const OpenPanelOptions& options) override {
    SimMainLoop::Modal modal(loop_);
    shown.push_back({std::nullopt, options, nullptr});
    return take(openAnswers);
  }
  void beginOpenPanelSheet(const OpenPanelOptions& options, const std::shared_ptr<Window>& window,
                           OneShot<void(OpenPanelAnswer)> handler) override {
    shown.push_back({std::nullopt, options, window});
    openSheets_.push_back(std::move(handler));
  }

  std::size_t sheetsOpen() const { return saveSheets_.size() + openSheets_.size(); }
  void endSaveSheet(SavePanelAnswer answer) { end(saveSheets_, std::move(answer)); }
  void endOpenSheet(OpenPanelAnswer answer) { end(openSheets_, std::move(answer)); }

 private:
  template <typename Answer>
  static Answer take(std::deque<Answer>& answers) {
    // An empty queue gives a value-initialized answer.
    if (answers.empty()) return Answer{};
    Answer answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
  template <typename Handler, typename Answer>
  static void end(std::deque<Handler>& sheets, Answer answer) {
    // Ending with no sheet of that kind open does nothing. The handler is taken off the queue
    // before it runs, so a handler that opens or ends another sheet works on the remaining queue.
    if (sheets.empty()) return;
    Handler handler = std::move(sheets.front());
    sheets.pop_front();
    handler(std::move(answer));
  }
  std::weak_ptr<SimMainLoop> loop_;
  std::deque<OneShot<void(SavePanelAnswer)>> saveSheets_;
  std::deque<OneShot<void(OpenPanelAnswer)>> openSheets_;
};

}  // namespace trelk

#pragma once
// Puts what a run tells its host into the apply log as well: every entry's outcome, the
// answers to the run's questions and its error or warning.

#include "ApplyLog.h"
#include "UpdateHost.h"

class LoggingHost final : public UpdateHost {
  public:
    LoggingHost(UpdateHost& shown, ApplyLog& log) : shown_(shown), log_(log) {}

    void SetFileCaption(const std::string& text) override { shown_.SetFileCaption(text); }
    void SetGaugeMax(int32_t value) override { shown_.SetGaugeMax(value); }
    void SetGaugeVisible(bool visible) override { shown_.SetGaugeVisible(visible); }
    void SetGaugePosition(int32_t value) override { shown_.SetGaugePosition(value); }
    void ProcessEvents() override { shown_.ProcessEvents(); }
    bool IsPaused() override { return shown_.IsPaused(); }
    bool IsAborted() override { return shown_.IsAborted(); }
    int AskUser(const std::string& text, ButtonSet buttons) override;
    void ShowWarning(const std::string& text) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    void EntryDone(const std::string& target, EntryOutcome outcome,
                   const std::string& error) override;

  private:
    UpdateHost& shown_;
    ApplyLog& log_;
};

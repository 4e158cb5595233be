// An outcome told on an output as the dialog tells it at a run's end: its line where the table wants one,
// then its box.
#pragma once

#include "common/dialog_output.h"
#include "common/run_outcome.h"

namespace vandrel::test {

inline void TellOutcome(const RunOutcome& outcome, DialogOutput& output) {
    const std::wstring text = OutcomeText(outcome);
    if (OutcomeIsAlsoALine(outcome)) output.AppendLine(text);
    const std::wstring caption = OutcomeCaption(outcome);
    output.ShowMessageBox(text, caption.empty() ? nullptr : caption.c_str(), OutcomeIcon(outcome));
}

}  // namespace vandrel::test

#pragma once

#include "ui/PromptBox.h"

#include <QStringList>

#include <deque>

namespace qelvo::test {

/**
 * While alive, every "提示" box is recorded instead of shown. Yes/No boxes take the answers queued
 * in answers (Yes when the queue is empty); OK boxes answer Ok. onPrompt runs inside the box, where
 * the real box would run its modal loop.
 */
class PromptRecorder {
public:
    PromptRecorder() {
        m_previous = ui::setPromptHandler([this](QWidget*, const QString& text, ui::PromptButtons buttons) {
            texts << text;
            if (onPrompt)
                onPrompt(text);
            if (buttons == ui::PromptButtons::Ok)
                return ui::PromptAnswer::Ok;
            if (answers.empty())
                return ui::PromptAnswer::Yes;
            const ui::PromptAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~PromptRecorder() { ui::setPromptHandler(std::move(m_previous)); }
    PromptRecorder(const PromptRecorder&) = delete;
    PromptRecorder& operator=(const PromptRecorder&) = delete;

    QStringList texts;
    std::deque<ui::PromptAnswer> answers;
    std::function<void(const QString&)> onPrompt;

private:
    ui::PromptHandler m_previous;
};

} // namespace qelvo::test

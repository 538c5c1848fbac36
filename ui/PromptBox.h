#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace qelvo::ui {

/** The caption of every message box the console shows (the Chinese source text). */
inline const QString PromptCaption = QStringLiteral(QT_TRANSLATE_NOOP("qelvo::ui", "提示"));

enum class PromptButtons { Ok, YesNo };
enum class PromptAnswer { Ok, Yes, No };

/**
 * Shows a modal message box captioned "提示" owned by owner and returns the operator's answer. The
 * text is shown as it stands, never read as markup.
 */
PromptAnswer prompt(QWidget* owner, const QString& text, PromptButtons buttons = PromptButtons::Ok);

/**
 * Replaces the real box, so tests can record and answer boxes without a modal loop. An empty
 * handler restores the real box. Returns the handler that was installed before.
 */
using PromptHandler = std::function<PromptAnswer(QWidget* owner, const QString& text, PromptButtons buttons)>;
PromptHandler setPromptHandler(PromptHandler handler);

} // namespace qelvo::ui

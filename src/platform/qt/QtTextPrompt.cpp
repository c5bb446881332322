/*
 * Shows a modal one-line input dialog filled with the caller's texts and returns what was entered.
 */
#include "platform/qt/QtTextPrompt.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>

namespace corvane {

std::optional<std::string> QtTextPrompt::askText(const TextPromptTexts& texts,
                                                 const std::string& initial) {
    QInputDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(texts.title));
    dialog.setLabelText(QString::fromStdString(texts.prompt));
    dialog.setOkButtonText(QString::fromStdString(texts.accept));
    dialog.setCancelButtonText(QString::fromStdString(texts.cancel));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(QString::fromStdString(initial));
    dialog.setWindowModality(Qt::ApplicationModal);
    // The size has to follow from the texts set above before the frame is centred; without a
    // primary screen, placement is left to the system.
    dialog.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    // Closing the window counts as cancelling. Accepting an empty field is different: it returns
    // an empty string, not nullopt.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.textValue().toStdString();
}

}  // namespace corvane

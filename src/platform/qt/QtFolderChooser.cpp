/*
 * Builds a modal folder dialog from the caller's texts, hides the parts that do not fit, centres
 * it and returns the chosen path.
 */
#include "platform/qt/QtFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QToolButton>

namespace corvane {

std::optional<std::string> QtFolderChooser::chooseFolder(const FolderChooserTexts& texts) {
    const QString title = QString::fromStdString(texts.prompt);
    QFileDialog dialog(nullptr, title);
    // Qt's own dialog, since only it lets the new-folder button be taken away.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::LookIn, title);
    dialog.setLabelText(QFileDialog::FileName, QString::fromStdString(texts.folder));
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(texts.choose));
    dialog.setLabelText(QFileDialog::Reject, QString::fromStdString(texts.cancel));
    dialog.setWindowModality(Qt::ApplicationModal);
    // These child widgets exist only in Qt's own dialog, so the option above has to be set before
    // the lookup. They are found by Qt's internal object names; if a name is not found, the widget
    // simply stays visible.
    if (auto* newFolder = dialog.findChild<QToolButton*>("newFolderButton")) {
        newFolder->hide();
    }
    // Folders have no file type: the row would only show Qt's own English "Directories".
    for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
        if (auto* fileType = dialog.findChild<QWidget*>(name)) {
            fileType->hide();
        }
    }
    // Sized after the texts are set and the rows hidden, since the centring below relies on the
    // final size.
    dialog.adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    // Cancelling, closing the window and an empty selection all give nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir(dialog.selectedFiles().first()).absolutePath().toStdString();
}

}  // namespace corvane

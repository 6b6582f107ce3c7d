#include "FolderChooser.h"

#include <QFileDialog>

namespace talonby::app {

void pickFolder(QWidget* parent, FolderCompletion completion) {
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QStringLiteral("folderChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);  // keeps our title and button text
    dialog->setWindowTitle(QStringLiteral("Choose a folder"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    auto done = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion, done](int result) {
        if (*done) return;
        *done = true;
        std::optional<std::filesystem::path> folder;
        if (result == QDialog::Accepted) {
            const QStringList files = dialog->selectedFiles();
            if (!files.isEmpty() && !files.front().isEmpty()) folder = std::filesystem::path(files.front().toStdString());
        }
        if (completion) completion(folder);
    });
    dialog->show();
}

}  // namespace talonby::app

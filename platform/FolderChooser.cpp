#include "FolderChooser.h"

#include <QFile>
#include <QFileDialog>

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace talonby::app {

namespace {

bool present(const std::filesystem::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The one entry of `folder` whose name is shown as `shown`, or none.
std::optional<std::string> entryShownAs(const std::filesystem::path& folder, const QString& shown) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) != shown) continue;
        if (found) return std::nullopt;  // two names shown alike: neither can be told
        found = entry->d_name;
    }
    return found;
}

}  // namespace

std::filesystem::path chosenFolderPath(const QString& shown) {
    const QByteArray bytes = QFile::encodeName(shown);
    std::filesystem::path path(bytes.toStdString());
    if (present(path) || !shown.contains(QChar::ReplacementCharacter)) return path;
    std::filesystem::path resolved;
    for (const auto& part : path) {
        std::filesystem::path next = resolved / part;
        if (!present(next)) {
            const auto entry = entryShownAs(resolved, QFile::decodeName(QByteArray::fromStdString(part.native())));
            if (!entry) return path;
            next = resolved / *entry;
        }
        resolved = std::move(next);
    }
    return resolved;
}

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
            if (!files.isEmpty() && !files.front().isEmpty()) folder = chosenFolderPath(files.front());
        }
        if (completion) completion(folder);
    });
    dialog->show();
}

}  // namespace talonby::app

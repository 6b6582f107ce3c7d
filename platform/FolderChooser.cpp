#include "platform/FolderChooser.h"

#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/WindowFit.h"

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

// The directory dialog, but a folder whose name is not valid in the file-name encoding (shown
// with U+FFFD, so the dialog's own check finds no such folder) is accepted when it resolves to
// the one folder shown that way.
class FolderDialog : public QFileDialog {
public:
    explicit FolderDialog(QWidget* parent) : QFileDialog(parent) {
        setOption(QFileDialog::DontUseNativeDialog, true);  // keeps our title and button text
        // The dialog turns Select off for a name it cannot find; after it has judged a change,
        // a folder that resolves is offered again.
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, &FolderDialog::offerUnreadableName);
    }

    // Kept on its screen, its own minimum cut to the screen's available area; the fit is made as
    // the dialog is first shown, once the caller's options have settled what it shows.
    void setVisible(bool visible) override {
        if (visible && !fit_) fit_ = new WindowFit(this, minimumSizeHint());
        QFileDialog::setVisible(visible);
        if (visible) fit_->shown();
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && resolvesToFolder(files.front())) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    WindowFit* fit_ = nullptr;

    static bool resolvesToFolder(const QString& shown) {
        std::error_code ec;
        return shown.contains(QChar::ReplacementCharacter) &&
               std::filesystem::is_directory(chosenFolderPath(shown), ec);
    }

    void offerUnreadableName() {
        auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* select = box ? box->button(QDialogButtonBox::Open) : nullptr;
        if (!select || select->isEnabled()) return;
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && resolvesToFolder(files.front())) select->setEnabled(true);
    }
};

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
    auto* dialog = new FolderDialog(parent);
    dialog->setObjectName(QStringLiteral("folderChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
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

/*
 * Shows a file dialog and hands back the chosen path through a coroutine, or nothing when the user
 * cancels. The three pickers differ only in how they prepare the dialog; each then passes
 * ownership to one shared coroutine, which opens it, suspends until it finishes and reads the
 * selection. The event loop keeps running meanwhile, as no nested loop is started.
 */
#include "widgets/QtFileDialogs.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <memory>

namespace orv {

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QFileDialog> makeDialog(QFileDialog::AcceptMode mode, const QString& folder)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setObjectName(u"fileDialog"_s);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(mode);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Opening demands a file that exists; saving must also accept a name not there yet.
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // A folder that has since gone is ignored, leaving the dialog's default directory.
    if (!folder.isEmpty() && QDir(folder).exists())
        dialog->setDirectory(folder);
    return dialog;
}

QCoro::Task<std::optional<QString>> run(std::unique_ptr<QFileDialog>&& opening)
{
    // The parameter is only a reference into the caller's frame; moving the dialog into this
    // coroutine's own frame keeps it alive across the suspension and until the selection is read.
    const std::unique_ptr<QFileDialog> dialog = std::move(opening);
    // Listening before it opens, so no answer can be missed.
    auto closed = qCoro(dialog.get(), &QDialog::finished);
    dialog->open();
    const int result = co_await closed;
    if (result != QDialog::Accepted)
        co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

} // namespace

QCoro::Task<std::optional<QString>> QtFileDialogs::openFile(const QString& startFolder)
{
    auto dialog = makeDialog(QFileDialog::AcceptOpen, startFolder);
    auto waiting = run(std::move(dialog));
    co_return co_await waiting;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(const QString& startFolder, const QString& suggestedName)
{
    auto dialog = makeDialog(QFileDialog::AcceptSave, startFolder);
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    auto waiting = run(std::move(dialog));
    co_return co_await waiting;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickImage()
{
    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    auto dialog = makeDialog(QFileDialog::AcceptOpen, pictures.isEmpty() ? QDir::homePath() : pictures.first());
    dialog->setNameFilter(u"Images (*.png *.jpg *.jpeg *.bmp *.gif *.pnm)"_s);
    auto waiting = run(std::move(dialog));
    co_return co_await waiting;
}

} // namespace orv

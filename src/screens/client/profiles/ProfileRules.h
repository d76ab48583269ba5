#pragma once

// The profile screens' rules that need no window: the auto-update interval, the edit form's
// checks, the grid's columns, the sort sheet's moves and the scanner's window.

#include "model/Profile.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace orv::profiles {

// The interval text as a whole number: blanks around it dropped, an optional sign, then decimal
// digits or "0x"/"0X" and hexadecimal digits, within 64 bits. None otherwise.
std::optional<qint64> parseInterval(const QString& text);
// Minutes as the stored duration; none when they do not fit the microsecond field.
std::optional<std::chrono::microseconds> intervalDuration(qint64 minutes);
// The interval field's start: whole minutes of the duration, truncated.
QString intervalText(std::chrono::microseconds duration);

// The form's message for each field, empty when the field passes.
QString nameError(const QString& name);
QString urlError(const QString& url);
QString intervalError(const QString& interval);

// Columns of the grid: one per 350 of width, at least one.
int columnsFor(double width);
// The card's title: the label, else the id.
QString titleOf(const Profile& profile);
// A row moved from `from` to `to` as a reorderable list reports it (`to` counted before the
// removal): the list after the move.
template <typename T>
QList<T> moved(QList<T> list, int from, int to)
{
    if (from < to)
        --to;
    if (from < 0 || from >= list.size() || to < 0 || to >= list.size())
        return list;
    T item = list.takeAt(from);
    list.insert(to, item);
    return list;
}
// The side of the scanner's square window for a page width.
double scanWindowSide(double width);

} // namespace orv::profiles

#pragma once

// Valid JSON nested far deeper than any real document: a reader must refuse it clearly, not
// recurse once a level until the stack runs out.

#include <QByteArray>

namespace orv::test {

// `levels` arrays, one inside the other, around `core`.
inline QByteArray nestedArrays(int levels, const QByteArray& core = {})
{
    return QByteArray(levels, '[') + core + QByteArray(levels, ']');
}

} // namespace orv::test

#pragma once

// The keyed list models view-models hand their pages (model/KeyedListModel.h), known to QML
// by their rows' count and get(), so the pages' bindings to them are checked like any other.

#include "model/KeyedListModel.h"

#include <QtQml/qqmlregistration.h>

namespace orv {

struct KeyedListQml {
    Q_GADGET
    QML_FOREIGN(orv::KeyedListModel)
    QML_ANONYMOUS
};

} // namespace orv

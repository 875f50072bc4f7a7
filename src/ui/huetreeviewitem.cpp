#include "ui/huetreeviewitem.h"

THUETreeviewitem::THUETreeviewitem(const QString& text, QObject* object)
    : QTreeWidgetItem(QStringList{text}), fObject(object) {
    // The tree may be too narrow for a long name: the whole of it on hover.
    setToolTip(0, text);
}

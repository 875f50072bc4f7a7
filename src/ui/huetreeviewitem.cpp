#include "ui/huetreeviewitem.h"

THUETreeviewitem::THUETreeviewitem(const QString& text, QObject* object)
    : QTreeWidgetItem(QStringList{text}), fObject(object) {}

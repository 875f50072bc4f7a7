#pragma once
// The one-time schedule's date, typed as "yyyy-MM-dd". What is typed stays in
// the field, also an impossible date: sending refuses it with a message rather
// than the field quietly turning it into another day.
#include <QDate>
#include <QLineEdit>

class DateField : public QLineEdit {
public:
    explicit DateField(QWidget* parent = nullptr);
    // The date the field holds; invalid when it holds none.
    QDate date() const;
    // Shows `d`; an invalid date, or one outside the years 1 to 9999, empties the field.
    void setDate(const QDate& d);
    // The numbers typed, each 0 when missing (a date need not exist to be read).
    void parts(int& year, int& month, int& day) const;
};

#pragma once

#include <QString>
#include <QStringView>

// What the table-stream receiver needs of an in-memory table: it fills the declared fields
// by position. Implemented by the comparison tables one layer up.
class TableSink {
public:
    virtual ~TableSink() = default;
    virtual bool isOpen() const = 0;
    virtual void open() = 0;
    virtual void close() = 0; // drops every row
    virtual int fieldCount() const = 0;
    virtual bool isDateField(int field) const = 0;
    // Starts a new row with the declared defaults; it is not kept until posted.
    virtual void append() = 0;
    // Field setters throw ZelmaError for a field index beyond the declared ones or a text that
    // the field's own conversion rejects.
    virtual void setNull(int field) = 0;
    virtual void setDate(int field, double serialDays) = 0;
    virtual void setText(int field, QStringView text) = 0;
    virtual bool isEditing() const = 0;
    virtual void post() = 0;
    virtual void cancel() = 0;
    // While disabled, attached views neither repaint nor follow the table; nesting counts.
    virtual void disableControls() = 0;
    virtual void enableControls() = 0;
};

#pragma once
// Client-side data set: every row of a result is fetched into memory when the query runs, so a
// set stays readable after its connection is closed. Field names are found ignoring ASCII case
// (the first of several equal names wins), as the question-bank callers expect.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/datetime.h"

namespace qx {

// Every failure of the database layer that is raised rather than reported by code.
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Large-object content, kept apart from text so that it is written back as a BLOB.
struct TBlob {
    std::string bytes;
    bool operator==(const TBlob&) const = default;
};

// One field value of any type: null, integer, floating point, text or large object.
class TValue {
public:
    enum class Kind { Null, Integer, Float, Text, Blob };
    TValue() = default;
    TValue(std::nullptr_t) {}
    TValue(int v) : v_(int64_t{v}) {}
    TValue(int64_t v) : v_(v) {}
    TValue(double v) : v_(v) {}
    TValue(bool v) : v_(int64_t{v ? -1 : 0}) {}  // the database's True is -1
    TValue(std::string v) : v_(std::move(v)) {}
    TValue(const char* v) : v_(std::string(v)) {}
    TValue(TBlob v) : v_(std::move(v)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsNull() const { return kind() == Kind::Null; }
    int64_t integer() const { return std::get<int64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    const std::string& text() const { return std::get<std::string>(v_); }
    const TBlob& blob() const { return std::get<TBlob>(v_); }
    bool operator==(const TValue&) const = default;

private:
    std::variant<std::monostate, int64_t, double, std::string, TBlob> v_;
};

// The declared kind of a column, taken from its declared type; values themselves are typed per
// row, so the declared kind only shapes how a value is shown as text.
enum class TFieldType { ftUnknown, ftString, ftInteger, ftFloat, ftCurrency, ftBoolean, ftDateTime, ftBlob };
TFieldType FieldTypeFromDecl(std::string_view declaredType);

struct TFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    std::string OriginColumn;  // column of the base table, empty when the field is computed
};

// Where an appended row goes when it is posted: one table of one database.
struct TDataSetBaseTable {
    std::string Schema;  // "main" unless the table lives in an attached database
    std::string Table;
};

// Writes posted rows through to the database the set came from.
class IDataSetWriter {
public:
    virtual ~IDataSetWriter() = default;
    virtual void InsertRow(const TDataSetBaseTable& table, const std::vector<std::string>& columns,
                           const std::vector<TValue>& values) = 0;
};

class TDataSet;

// A field of the data set's current row (or of the row being appended). Cheap to copy; valid as
// long as its data set lives.
class TField {
public:
    const std::string& FieldName() const;
    TFieldType DataType() const;
    int Index() const { return index_; }

    bool IsNull() const;
    const TValue& Value() const;
    std::string AsString() const;
    int AsInteger() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    double AsCurrency() const;  // rounded to four decimals
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    // Writes the large-object content (or the bytes of any other value) to a file; a null value
    // gives an empty file. Raises when the file cannot be written.
    void SaveToFile(const std::string& fileName) const;

    // Only while a row is being appended.
    void SetValue(TValue v) const;

private:
    friend class TDataSet;
    TField(TDataSet* ds, int index) : ds_(ds), index_(index) {}
    TDataSet* ds_;
    int index_;
};

enum class TDataSetState { dsBrowse, dsInsert };

class TDataSet {
public:
    TDataSet() = default;
    // A free-standing set: appended rows stay in memory.
    explicit TDataSet(std::vector<TFieldDef> fields);
    // A fetched result. With a writer and a base table, posted rows are inserted into that table;
    // without one, posting raises (the result of a join or a computed column cannot be written).
    TDataSet(std::vector<TFieldDef> fields, std::vector<std::vector<TValue>> rows,
             std::shared_ptr<IDataSetWriter> writer, std::optional<TDataSetBaseTable> baseTable);
    // The same with a field list shared with other results of one statement (never changed).
    TDataSet(std::shared_ptr<const std::vector<TFieldDef>> fields, std::vector<std::vector<TValue>> rows,
             std::shared_ptr<IDataSetWriter> writer, std::optional<TDataSetBaseTable> baseTable);

    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    int RecordCount() const { return static_cast<int>(order_.size()); }
    bool IsEmpty() const { return order_.empty(); }
    // 1-based number of the current row in the present order, 0 when the set is empty.
    int RecNo() const;

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }

    int FieldCount() const { return static_cast<int>(fields_->size()); }
    const std::vector<TFieldDef>& FieldDefs() const { return *fields_; }
    TField Fields(int index);
    TField FieldByName(std::string_view name);  // raises when there is no such field
    std::optional<TField> FindField(std::string_view name);
    int FieldIndex(std::string_view name) const;  // -1 when absent

    // Append starts a new, empty row (the cursor stands on it); Post stores it, writing it through
    // to the base table when the set has one; Cancel drops it. A failed Post keeps the new row.
    void Append();
    void Post();
    void Cancel();
    TDataSetState State() const { return state_; }

    // Sorts by a comma-separated field list, each name optionally followed by ASC or DESC.
    // Nulls come first, numbers before text, text compared ignoring ASCII case; rows that compare
    // equal keep their order. An empty list restores the order of the query. The cursor goes
    // to the first row. Raises on an unknown field.
    void SetSort(std::string_view sortText);
    const std::string& Sort() const { return sort_; }

private:
    friend class TField;
    const TValue& CurrentValue(int index) const;
    void CheckIndex(int index) const;

    std::shared_ptr<const std::vector<TFieldDef>> fields_ = std::make_shared<const std::vector<TFieldDef>>();
    std::vector<std::vector<TValue>> rows_;
    std::vector<size_t> order_;  // rows_ indices in the present order
    size_t pos_ = 0;             // index into order_
    bool eof_ = true;
    bool bof_ = true;
    TDataSetState state_ = TDataSetState::dsBrowse;
    std::vector<TValue> newRow_;
    std::vector<bool> assigned_;
    bool inMemory_ = true;
    std::shared_ptr<IDataSetWriter> writer_;
    std::optional<TDataSetBaseTable> baseTable_;
    std::string sort_;
};

// Text form of a value as the field reads give it (numbers with "." and no trailing zeros).
std::string ValueToText(const TValue& v, TFieldType type = TFieldType::ftUnknown);

}  // namespace qx

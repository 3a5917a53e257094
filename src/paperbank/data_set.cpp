/*
 * Keeps a fetched result in memory and moves a cursor over it. Rows stay in rows_ in arrival
 * order, order_ holds their indices in the present order, and pos_ walks order_, so a read goes
 * from pos_ through order_ to rows_. A field handle stores just the set's pointer and a column
 * number, so it follows the cursor and reads the pending row during an append. Append opens that
 * row, SetValue fills it and Post stores it, going through the writer first when the set was
 * fetched. First, Last, Next, Prior and SetSort begin with Cancel, so moving away drops an
 * unposted row.
 */
#include "paperbank/data_set.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "base/convert.h"
#include "base/strings.h"

namespace qx {

// The first test that fits wins, so the order is part of the result. Short words such as LONG and
// BIT are compared whole: "LONG" is an integer, while "LONGTEXT" falls through to string and "LONG
// BINARY" to blob.
TFieldType FieldTypeFromDecl(std::string_view declaredType) {
    const std::string t = UpperCase(Trim(declaredType));
    auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
    if (t.empty()) return TFieldType::ftUnknown;
    if (has("BOOL") || t == "BIT" || t == "YESNO" || t == "LOGICAL") return TFieldType::ftBoolean;
    if (has("DATE") || has("TIME")) return TFieldType::ftDateTime;
    if (has("MONEY") || has("CURRENCY")) return TFieldType::ftCurrency;
    if (has("INT") || t == "COUNTER" || t == "BYTE" || t == "LONG" || t == "SHORT")
        return TFieldType::ftInteger;
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("MEMO") || has("GUID")) return TFieldType::ftString;
    if (has("BLOB") || has("BINARY") || has("IMAGE") || has("OLE")) return TFieldType::ftBlob;
    if (has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL") || t == "SINGLE")
        return TFieldType::ftFloat;
    return TFieldType::ftUnknown;
}

// The stored kind picks the branch and the declared type refines numbers only. An integer in a
// date column therefore prints as a plain number, while a float there prints as a date. Text and
// blob bytes come back unchanged.
std::string ValueToText(const TValue& v, TFieldType type) {
    switch (v.kind()) {
    case TValue::Kind::Null: return {};
    case TValue::Kind::Integer:
        if (type == TFieldType::ftBoolean) return BoolToStr(v.integer() != 0);
        return IntToStr(v.integer());
    case TValue::Kind::Float:
        if (type == TFieldType::ftBoolean) return BoolToStr(v.real() != 0);
        if (type == TFieldType::ftDateTime) return DateTimeToStdText(v.real());
        return FloatToStr(v.real());
    case TValue::Kind::Text: return v.text();
    case TValue::Kind::Blob: return v.blob().bytes;
    }
    return {};
}

// ---- TField -------------------------------------------------------------------------------

const std::string& TField::FieldName() const { return (*ds_->fields_)[index_].Name; }
TFieldType TField::DataType() const { return (*ds_->fields_)[index_].DataType; }
// The reference points into the set's own storage. One taken from a pending row dies when Cancel
// clears that row.
const TValue& TField::Value() const { return ds_->CurrentValue(index_); }
bool TField::IsNull() const { return Value().IsNull(); }

std::string TField::AsString() const { return ValueToText(Value(), DataType()); }

namespace {
// Quoting the value through AsString cannot lead back here, because the text form involves no
// conversion that fails. Since this does not return, the switch cases that end with it need no
// break.
[[noreturn]] void conversionError(const TField& f, const std::string& what) {
    throw EDatabaseError("'" + f.AsString() + "' is not a valid " + what + " value for field '" +
                         f.FieldName() + "'");
}
}  // namespace

// Null reads as 0, so a caller that must tell it from a stored zero has to ask IsNull.
int64_t TField::AsLargeInt() const {
    const TValue& v = Value();
    switch (v.kind()) {
    case TValue::Kind::Null: return 0;
    case TValue::Kind::Integer: return v.integer();
    case TValue::Kind::Float:
        // The bound lies just under 2^63 (about 9.223e18), so the rounded result fits in 64 bits.
        // The finite test is needed as well, because a NaN would pass the magnitude comparison.
        if (!std::isfinite(v.real()) || std::fabs(v.real()) >= 9.2e18) conversionError(*this, "integer");
        return RoundHalfEven(v.real());
    case TValue::Kind::Text:
        if (auto n = tryStrToInt64(v.text())) return *n;
        conversionError(*this, "integer");
    case TValue::Kind::Blob: conversionError(*this, "integer");
    }
    return 0;
}

int TField::AsInteger() const {
    const int64_t n = AsLargeInt();
    // Narrowing is refused rather than wrapped: 3000000000 raises, 2147483647 passes.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        conversionError(*this, "32-bit integer");
    return static_cast<int>(n);
}

double TField::AsFloat() const {
    const TValue& v = Value();
    switch (v.kind()) {
    case TValue::Kind::Null: return 0;
    // Above 2^53 a double cannot hold every integer: 9007199254740993 reads back as
    // 9007199254740992. AsLargeInt keeps such values exact.
    case TValue::Kind::Integer: return static_cast<double>(v.integer());
    case TValue::Kind::Float: return v.real();
    case TValue::Kind::Text:
        if (auto d = tryStrToFloat(v.text())) return *d;
        conversionError(*this, "floating point");
    case TValue::Kind::Blob: conversionError(*this, "floating point");
    }
    return 0;
}

// Scales, rounds and scales back: 12.34567 becomes 123456.7, then 123457, then 12.3457. std::round
// takes halves away from zero.
double TField::AsCurrency() const { return std::round(AsFloat() * 10000.0) / 10000.0; }

// Stored numbers pass through as the date value itself; text alone is parsed, after trimming. Null
// gives 0, the same as a stored zero date.
TDateTime TField::AsDateTime() const {
    const TValue& v = Value();
    switch (v.kind()) {
    case TValue::Kind::Null: return 0;
    case TValue::Kind::Integer: return static_cast<double>(v.integer());
    case TValue::Kind::Float: return v.real();
    case TValue::Kind::Text:
        if (auto d = tryStrToDateTime(Trim(v.text()))) return *d;
        conversionError(*this, "date and time");
    case TValue::Kind::Blob: conversionError(*this, "date and time");
    }
    return 0;
}

// Any nonzero number is true, so both -1 and 1 count.
bool TField::AsBoolean() const {
    const TValue& v = Value();
    switch (v.kind()) {
    case TValue::Kind::Null: return false;
    case TValue::Kind::Integer: return v.integer() != 0;
    case TValue::Kind::Float: return v.real() != 0;
    case TValue::Kind::Text:
        if (auto b = tryStrToBool(v.text())) return *b;
        conversionError(*this, "Boolean");
    case TValue::Kind::Blob: conversionError(*this, "Boolean");
    }
    return false;
}

void TField::SaveToFile(const std::string& fileName) const {
    const TValue& v = Value();
    // The declared type is not passed on, so a number in a Boolean column is written as its digits
    // and not as the word AsString would give.
    const std::string bytes = v.kind() == TValue::Kind::Blob ? v.blob().bytes : ValueToText(v);
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed by hand so that a failure while flushing buffered bytes shows in the stream state
    // tested next; the destructor would swallow it.
    if (out) out.close();
    if (!out) throw EDatabaseError("Cannot write field '" + FieldName() + "' to file " + fileName);
}

// Const because it changes the data set and not the handle.
void TField::SetValue(TValue v) const {
    if (ds_->state_ != TDataSetState::dsInsert)
        throw EDatabaseError("Data set not in insert mode: cannot set field '" + FieldName() + "'");
    ds_->newRow_[index_] = std::move(v);
    // The mark is kept apart from the value so that Post can tell an assigned null, which is
    // written, from an untouched field, which is left out of the insert.
    ds_->assigned_[index_] = true;
}

// ---- TDataSet ------------------------------------------------------------------------------

TDataSet::TDataSet(std::vector<TFieldDef> fields)
    : fields_(std::make_shared<const std::vector<TFieldDef>>(std::move(fields))) {}

TDataSet::TDataSet(std::vector<TFieldDef> fields, std::vector<std::vector<TValue>> rows,
                   std::shared_ptr<IDataSetWriter> writer, std::optional<TDataSetBaseTable> baseTable)
    : TDataSet(std::make_shared<const std::vector<TFieldDef>>(std::move(fields)), std::move(rows),
               std::move(writer), std::move(baseTable)) {}

// A null field list becomes an empty one, since fields_ is dereferenced elsewhere without a test.
// Clearing inMemory_ makes Post demand a writer and a base table.
TDataSet::TDataSet(std::shared_ptr<const std::vector<TFieldDef>> fields,
                   std::vector<std::vector<TValue>> rows, std::shared_ptr<IDataSetWriter> writer,
                   std::optional<TDataSetBaseTable> baseTable)
    : fields_(fields ? std::move(fields) : std::make_shared<const std::vector<TFieldDef>>()),
      rows_(std::move(rows)),
      inMemory_(false),
      writer_(std::move(writer)),
      baseTable_(std::move(baseTable)) {
    order_.resize(rows_.size());
    // Starts as the identity, the order SetSort goes back to before sorting.
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    First();
}

// Also 0 while a row is being appended, as that row has no place in order_ yet.
int TDataSet::RecNo() const {
    if (state_ == TDataSetState::dsInsert) return 0;
    return order_.empty() ? 0 : static_cast<int>(pos_) + 1;
}

void TDataSet::First() {
    Cancel();
    pos_ = 0;
    bof_ = true;
    // On an empty set eof_ is set at once, so a loop that tests Eof first runs no pass.
    eof_ = order_.empty();
}

// Sets eof_ although the cursor stands on a readable row, so a backward loop should test Bof.
void TDataSet::Last() {
    Cancel();
    pos_ = order_.empty() ? 0 : order_.size() - 1;
    eof_ = true;
    bof_ = order_.empty();
}

// Stepping beyond the last row sets eof_ and leaves pos_ alone. With three rows, the third Next
// after First reports the end while the third row can still be read.
void TDataSet::Next() {
    Cancel();
    bof_ = false;
    if (order_.empty() || pos_ + 1 >= order_.size()) {
        eof_ = true;
        return;
    }
    ++pos_;
    eof_ = false;
}

// Stepping back from the first row sets bof_ and keeps pos_ at 0, as the unsigned index would wrap
// below it.
void TDataSet::Prior() {
    Cancel();
    eof_ = false;
    if (order_.empty() || pos_ == 0) {
        bof_ = true;
        return;
    }
    --pos_;
    bof_ = false;
}

void TDataSet::CheckIndex(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError("Field index " + std::to_string(index) + " out of range (" +
                             std::to_string(FieldCount()) + " fields)");
}

TField TDataSet::Fields(int index) {
    CheckIndex(index);
    return TField(this, index);
}

int TDataSet::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < fields_->size(); ++i)
        if (SameText((*fields_)[i].Name, name)) return static_cast<int>(i);
    return -1;
}

std::optional<TField> TDataSet::FindField(std::string_view name) {
    const int i = FieldIndex(name);
    if (i < 0) return std::nullopt;
    return TField(this, i);
}

TField TDataSet::FieldByName(std::string_view name) {
    const int i = FieldIndex(name);
    if (i < 0) throw EDatabaseError("Field '" + std::string(name) + "' not found");
    return TField(this, i);
}

const TValue& TDataSet::CurrentValue(int index) const {
    // Handed out by reference when there is no row, so reads on an empty set act as on null:
    // AsInteger gives 0 and AsString an empty text.
    static const TValue null;
    CheckIndex(index);
    // Tested before the empty check so that the first row of an empty set can be read while still
    // pending.
    if (state_ == TDataSetState::dsInsert) return newRow_[index];
    if (order_.empty()) return null;
    return rows_[order_[pos_]][index];
}

// A second Append discards an unposted row. pos_ is untouched, so Cancel returns to the row that
// was current before.
void TDataSet::Append() {
    Cancel();
    newRow_.assign(fields_->size(), TValue());
    assigned_.assign(fields_->size(), false);
    state_ = TDataSetState::dsInsert;
}

void TDataSet::Cancel() {
    if (state_ != TDataSetState::dsInsert) return;
    state_ = TDataSetState::dsBrowse;
    newRow_.clear();
    assigned_.clear();
}

// The writer runs before any member changes, so an exception from it leaves the pending row and
// the insert state as they were.
void TDataSet::Post() {
    if (state_ != TDataSetState::dsInsert) return;
    if (!inMemory_) {
        if (!writer_ || !baseTable_)
            throw EDatabaseError("Data set cannot be updated: its rows do not come from one table");
        std::vector<std::string> columns;
        std::vector<TValue> values;
        for (size_t i = 0; i < fields_->size(); ++i) {
            if (!assigned_[i]) continue;
            // Computed fields stop the post only when assigned; untouched ones were skipped above.
            if ((*fields_)[i].OriginColumn.empty())
                throw EDatabaseError("Field '" + (*fields_)[i].Name + "' is computed and cannot be written");
            columns.push_back((*fields_)[i].OriginColumn);
            values.push_back(newRow_[i]);
        }
        writer_->InsertRow(*baseTable_, columns, values);
    }
    rows_.push_back(std::move(newRow_));
    // The new row goes to the end even in a sorted set and takes its sorted place at the next
    // SetSort.
    order_.push_back(rows_.size() - 1);
    state_ = TDataSetState::dsBrowse;
    newRow_.clear();
    assigned_.clear();
    pos_ = order_.size() - 1;
    // Unlike Last, this leaves eof_ false on the final row; one Next is needed to reach the end.
    eof_ = bof_ = false;
}

namespace {
// Integers and floats share a rank so that they compare by value with each other; blobs come after
// text.
int rank(const TValue& v) {
    switch (v.kind()) {
    case TValue::Kind::Null: return 0;
    case TValue::Kind::Integer:
    case TValue::Kind::Float: return 1;
    case TValue::Kind::Text: return 2;
    case TValue::Kind::Blob: return 3;
    }
    return 0;
}

double number(const TValue& v) {
    return v.kind() == TValue::Kind::Integer ? static_cast<double>(v.integer()) : v.real();
}

// Folds A to Z only and compares unsigned bytes, so bytes above 127 sort after ASCII. When one
// text begins the other, the shorter comes first.
int compareText(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compareValues(const TValue& a, const TValue& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 1: {
        // Two integers are compared as such, because through double large neighbours could look
        // equal.
        if (a.kind() == TValue::Kind::Integer && b.kind() == TValue::Kind::Integer)
            return a.integer() < b.integer() ? -1 : (a.integer() > b.integer() ? 1 : 0);
        const double x = number(a), y = number(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: return compareText(a.text(), b.text());
    case 3:
        return a.blob().bytes.compare(b.blob().bytes) < 0 ? -1 : (a.blob().bytes == b.blob().bytes ? 0 : 1);
    default: return 0;
    }
}
}  // namespace

// All keys are resolved before order_ changes, so an unknown field leaves the present order and
// sort_ in place, though a pending row is already gone.
void TDataSet::SetSort(std::string_view sortText) {
    Cancel();
    struct Key {
        int index;
        bool desc;
    };
    std::vector<Key> keys;
    for (const std::string& part : SplitStrict(sortText, ',')) {
        std::string item = Trim(part);
        if (item.empty()) continue;
        bool desc = false;
        // Only a last word of ASC or DESC is cut off, so names with blanks work: "Unit Price"
        // stays whole, and "Unit Price DESC" gives the field "Unit Price", descending.
        const size_t blank = item.find_last_of(" \t");
        if (blank != std::string::npos) {
            const std::string dir = item.substr(blank + 1);
            if (SameText(dir, "DESC") || SameText(dir, "ASC")) {
                desc = SameText(dir, "DESC");
                item = Trim(item.substr(0, blank));
            }
        }
        if (item.size() >= 2 && item.front() == '[' && item.back() == ']')
            item = item.substr(1, item.size() - 2);
        const int index = FieldIndex(item);
        if (index < 0) throw EDatabaseError("Sort: field '" + item + "' not found");
        keys.push_back({index, desc});
    }
    std::sort(order_.begin(), order_.end());  // back to the query's order first
    if (!keys.empty()) {
        // With the order reset and a stable sort, ties fall in fetch order and not in that of an
        // earlier sort.
        std::stable_sort(order_.begin(), order_.end(), [&](size_t x, size_t y) {
            for (const Key& k : keys) {
                const int c = compareValues(rows_[x][k.index], rows_[y][k.index]);
                // Descending flips the comparison and not the finished list, so ties keep their
                // order there too, while nulls move to the end.
                if (c != 0) return k.desc ? c > 0 : c < 0;
            }
            return false;
        });
    }
    sort_ = std::string(sortText);
    First();
}

}  // namespace qx

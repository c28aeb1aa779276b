#include "db/NamedParameters.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* sql;
    const char* positional;
    QStringList names;
};

// Names each case by its statement in test output.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.sql;
}

class NamedParameters : public ::testing::TestWithParam<Case> {};

TEST_P(NamedParameters, ConvertsOnlyParametersOutsideLiteralsAndComments) {
    const Case& c = GetParam();
    const PositionalStatement result = ConvertNamedParameters(QString::fromUtf8(c.sql));
    EXPECT_EQ(result.text, QString::fromUtf8(c.positional));
    EXPECT_EQ(result.names, c.names);
}

using L = QStringList;

INSTANTIATE_TEST_SUITE_P(
    Cases, NamedParameters,
    ::testing::Values(
        Case{"select 1 from t", "select 1 from t", L{}},
        Case{"WHERE nombre = :nombre and padre_id = :padre", "WHERE nombre = ? and padre_id = ?",
             L{"nombre", "padre"}},
        Case{"values(1012,:id,'U')", "values(1012,?,'U')", L{"id"}},
        Case{"a between :f1 and :f2", "a between ? and ?", L{"f1", "f2"}},
        // The same name twice fills two positions.
        Case{":x + :X", "? + ?", L{"x", "X"}},
        // Names run over letters, digits, _ and $, and stop at anything else.
        Case{"(:a_1$b,:c)", "(?,?)", L{"a_1$b", "c"}},
        // Already positional markers keep their place among the named ones.
        Case{"? , :b, ?", "? , ?, ?", L{"", "b", ""}},
        Case{"x = ':not' and y = :yes", "x = ':not' and y = ?", L{"yes"}},
        // A doubled quote stays inside the literal.
        Case{"'it''s :no' || :si", "'it''s :no' || ?", L{"si"}},
        Case{"\"Col:umn\" = :v", "\"Col:umn\" = ?", L{"v"}},
        Case{"a -- :comment\n= :p", "a -- :comment\n= ?", L{"p"}},
        Case{"a /* :c1\n:c2 */ = :p", "a /* :c1\n:c2 */ = ?", L{"p"}},
        Case{"q'{it's :x}' = :p", "q'{it's :x}' = ?", L{"p"}},
        Case{"q'!a:b!' || Q'(x)'", "q'!a:b!' || Q'(x)'", L{}},
        // An identifier ending in q is not an alternative quote.
        Case{"seq'x' = :p", "seq'x' = ?", L{"p"}},
        // A colon without a name after it is left alone, as is an unterminated literal.
        Case{"a : b :1", "a : b :1", L{}}, Case{"x = ':open", "x = ':open", L{}},
        Case{"x /* open :c", "x /* open :c", L{}},
        Case{"nombre = :nombre_ñ", "nombre = ?", L{"nombre_ñ"}}));

} // namespace

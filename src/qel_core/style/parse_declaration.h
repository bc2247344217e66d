// parse_declaration: one (property, value) pair into its typed declared
// value.
//
// Every producer of style goes through it: the utility-class compiler,
// camelCase style objects, parse_value (which handles null and currentcolor
// first), component code, and declaration application, which asks for a
// property's initial value by passing null. The parser is a pure function of
// its arguments (the font family and feature readers intern into two
// process-wide tables). It selects the value reader through one table of
// 158 entries; keyword properties are decided by the text's byte length and
// then by word compares, and numbers reach layout properties without any
// text parsing, so the common path allocates nothing.
#pragma once

#include "qel_core/style/declared_value.h"

namespace qel_core::style {

// The typed value of input for property, or the failure result
// (InvalidValue). Null gives the property's initial value and never fails.
// The input text is borrowed for the call only.
DeclaredValue parse_declaration(PropertyId property, const StyleInput& input);

}  // namespace qel_core::style

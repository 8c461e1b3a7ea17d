// Import/export library: names and literals in composed SQL.
//
// Every name or value from a job, a file or the server that goes into a
// statement is quoted with these (ImpExpQuoteLiteral, ImpExpQuoteIdentifier
// in impexp.h). New texts are malloc'ed; null means memory ran out.
#pragma once

#include "libs/ie/impexp.h"

#include <cstdint>
#include <string>

// The first length characters of text: double quotes removed (a doubled
// quote inside quotes stands for one), characters outside quotes
// upper-cased, characters inside kept.
char *FoldNamePart(const char *text, int32_t length);

// Splits at the first "." outside double quotes into two folded parts;
// without one the schema is null and the table the whole text folded.
// 0, or -4 when memory ran out (both outputs null then).
int16_t SplitQualifiedName(const char *text, char **schema, char **table);

// The same for composing statements: 'text' and "text", inner quotes doubled.
std::string SqlLiteral(const char *text);
std::string SqlIdentifier(const char *text);

// A table name as the catalogue lookups take it: leading white space
// skipped, cut at the first white space outside double quotes, so that
// "t ALL; drop table x" names the table T and nothing else.
std::string TableNameWord(const char *text);

// The folded schema (empty without one) and table parts of a job's table
// name taken as TableNameWord takes it. 0, or -4 when memory ran out.
int16_t SplitTableName(const char *text, std::string *schema, std::string *table);

// The table name of a job as a statement names a table: "SCHEMA"."TABLE",
// or "TABLE" without a schema, the parts folded as SplitQualifiedName
// folds them. 0, or -4 when memory ran out.
int16_t QuoteTableName(const char *text, std::string *quoted);

// The schema prefix of the library's own tables: the schema name folded,
// written as an identifier, and a dot; empty for a null or empty name.
// 0, or -4 when memory ran out (*prefix null then). malloc'ed.
int16_t MakeSchemaPrefix(const char *schema_name, char **prefix);

// The schema a prefix names, folded (quotes removed): "SALES." and
// "\"Sales\"." give SALES and Sales; empty for an empty prefix.
std::string SchemaOfPrefix(const char *prefix);

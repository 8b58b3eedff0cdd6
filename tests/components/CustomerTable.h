// A generated customer table for the data component tests: rows numbered
// from 1 with CustNo = 1000 + row, a City that is NULL on every fifth row
// and repeats on the others, and the indexes ByCity, ByCityCompany,
// ByCompany (NOCASE) and an expression index ByUpperCity.
#pragma once

#include <string>

namespace tralvo::test {

// Creates (or replaces) the database file with `rows` customers.
void MakeCustomerDatabase(const std::string& file, int rows);
// Runs SQL on a database file (test set-up and checks).
void ExecuteSql(const std::string& file, const std::string& sql);
// The first column of every row of a query, as text ("NULL" for NULL).
std::string QueryColumn(const std::string& file, const std::string& sql);

}  // namespace tralvo::test

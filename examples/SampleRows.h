// The customers and orders of the sample, as texts (UTF-8): the KestrelDB
// sample and the ODBC sample are filled from these rows, so both hold the
// same data.
#pragma once

struct TSampleCustomer {
  const char* Nr;
  const char* Name;
  const char* Ort;
};

inline constexpr TSampleCustomer SampleCustomers[] = {
    {"1", "Bäckerei Huber", "München"}, {"2", "Schmidt & Söhne", "Hamburg"}, {"3", "Weber GmbH", "Köln"},
    {"4", "Müller KG", "Berlin"},       {"5", "Fischer Reisen", "Bremen"},
};

// Datum as the engine reads it (day.month.year).
struct TSampleOrder {
  const char* Nr;
  const char* KundeNr;
  const char* Betrag;
  const char* Datum;
};

inline constexpr TSampleOrder SampleOrders[] = {
    {"101", "1", "250.00", "03.02.2025"}, {"102", "2", "1200.50", "10.02.2025"},
    {"103", "1", "89.90", "14.02.2025"},  {"104", "3", "430.00", "01.03.2025"},
    {"105", "4", "75.25", "07.03.2025"},  {"106", "5", "3100.00", "21.03.2025"},
    {"107", "2", "18.40", "02.04.2025"},  {"108", "3", "960.00", "15.04.2025"},
};

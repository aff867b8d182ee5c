// The text of a 64-bit floating-point number as the console shows it.
//
// Pure C++; stateless, any thread.
#ifndef QUIMBLE_APP_WIRE_DECIMAL_TEXT_H_
#define QUIMBLE_APP_WIRE_DECIMAL_TEXT_H_

#include <string>

// The shortest decimal text that reads back as exactly `value`, in the style
// of a value's ordinary description: plain notation with at least one digit
// after the point when the decimal exponent is between -4 and 15 ("0.5",
// "2.0", "0.30000000000000004", "1234567.0", "0.0001"), otherwise
// scientific notation with a signed exponent of at least two digits and no
// point unless there are more digits ("1e-05", "1.5e+16"). Negative zero is
// "-0.0"; non-finite values are "nan", "inf" and "-inf".
std::string decimalText(double value);

#endif  // QUIMBLE_APP_WIRE_DECIMAL_TEXT_H_

// The tests of kalvor-plot's readers: a table of texts each refused with
// its line and message.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "tools/plot/graph_file.h"

namespace kalvor::plotter {

struct Refusal {
  std::string text;
  long line;
  std::string message;
};

// read(text) must throw GraphFileError with the case's line and message.
template <typename Read>
void ExpectRefusals(std::span<const Refusal> cases, Read read) {
  for (const Refusal& c : cases) {
    try {
      read(c.text);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const GraphFileError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_EQ(std::string(e.what()), c.message) << c.text;
    }
  }
}

}  // namespace kalvor::plotter

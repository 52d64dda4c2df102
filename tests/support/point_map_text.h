// The text of a point map as kalvor reads it: the rectangle record, one
// record "species x y" per plant, and the end record.
#pragma once

#include <string>
#include <vector>

namespace suite::support {

struct Plant {
  int species;
  double x, y;
};

// Lines joined with their ends: each line followed by CR LF.
std::string Crlf(const std::vector<std::string>& lines);

class PointMapText {
 public:
  // The sampled rectangle [xmin, xmax] x [ymin, ymax].
  PointMapText(double xmin, double xmax, double ymin, double ymax);

  PointMapText& Add(int species, double x, double y);
  PointMapText& Add(const std::vector<Plant>& plants);
  // Coordinates with this many decimals, as measured in the field; by
  // default the shortest text that reads back as the same number.
  PointMapText& Decimals(int decimals);
  // Line ends LF instead of CR LF.
  PointMapText& UnixLines();
  // The record that ends the list ("0" by default); empty: none, the list
  // ends with the file.
  PointMapText& EndRecord(std::string record);

  std::string Text() const;
  // The plant records alone, without the rectangle and the end record.
  std::string PlantRecords() const;

 private:
  std::string Line(const std::string& text) const;
  double xmin_, xmax_, ymin_, ymax_;
  std::vector<Plant> plants_;
  int decimals_ = -1;
  std::string line_end_ = "\r\n";
  std::string end_record_ = "0";
};

// `n` plants of species 1, 2 and 3 in turn, spread without pattern over the
// rectangle 0..10 x 0..10 on a grid of 0.1; the same for the same `n`.
std::vector<Plant> SpreadPlants(int n);

}  // namespace suite::support

// The null models on a map of any size and window; each keeps every
// species' number of plants.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "inference/forest_map.h"
#include "inference/thomas.h"
#include "inference/intensity.h"
#include "inference/lattice.h"

namespace kalvor::forest {

// The random numbers a simulation draws, from its own stream.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual double Uniform() = 0;                          // [0, 1)
  virtual std::uint32_t Below(std::uint32_t bound) = 0;  // 0 .. bound - 1, bound >= 1
};

enum class ForestNull {
  kCsr,     // every plant placed independently and uniformly in the window
  kLabels,  // positions kept, species labels permuted at random over them
  kTorus,   // each species shifted as a whole by its own random offset, wrapped (rectangles only)
  kThomas,  // each species placed anew as the Thomas process fitted to its plants
  kHpp,     // every plant placed anew by its species' kernel estimate of intensity
  kFocal,   // the plants of one species placed anew (uniformly, or by its kernel), every other plant kept
};

struct ForestNullModel {
  ForestNull kind = ForestNull::kCsr;
  // torus: only this species is shifted, every other plant stays. labels:
  // the labels of this species and of `partner` are permuted over their
  // plants, every other plant keeps its label. -1: the whole community.
  // focal: the species placed anew; -1: each species in turn (the kernels
  // of every species).
  int species = -1;
  int partner = -1;
  bool kernel = false;  // hpp, focal by its kernel, thomas of intensity the kernel's
  double sigma = 0.0;   // the kernels' bandwidth; 0: each species' by cross-validation
  // thomas: the fit of every species, by index.
  std::shared_ptr<const std::vector<ThomasFit>> fits = nullptr;
  bool clustered = false;  // focal: drawn from the species' fitted Thomas process
};

// The kernel estimates the model places plants by, per species (empty for
// the species it keeps in place).
// The species side by side on `parallel`, when given.
std::vector<SpeciesKernel> ForestKernels(const ForestNullModel& model, const ForestMap& map,
                                         const ParallelFor& parallel = {});

// Why the null model cannot test the map, or nothing: the torus needs a
// rectangle; labels and torus two species or more; a model of one or two
// species needs plants of them (and torus of one species, plants of others).
std::optional<std::string> NullModelRefusal(const ForestNullModel& model, const ForestMap& map);

// The grid points along one axis of the bounds: first, first + 1, ...,
// last steps.
struct GridAxis {
  double first = 0, last = 0;
  double count() const { return last - first + 1; }
  // The point of u in [0, 1).
  double Pick(double u) const { return std::min(first + std::floor(count() * u), last); }
};

// Plants of a map placed anew one at a time: uniformly in the window (the
// first of the points (xmin + width u, ymin + height u) it covers, on a
// lattice the grid points as SimulateForest says), or by the plant's
// species' kernel (DrawFromKernel, taken to the nearest grid point).
class PlantPlacer {
 public:
  // Every argument must outlive the placer.
  PlantPlacer(const ForestMap& observed, const PlotEligibility& eligibility, const Lattice* lattice,
              std::span<const SpeciesKernel> kernels);
  // A new place for plant i of the observed map.
  Point Place(std::size_t i, bool by_kernel, RandomSource& random) const;

 private:
  const ForestMap& observed_;
  const PlotEligibility& eligibility_;
  const Lattice* lattice_;
  std::span<const SpeciesKernel> kernels_;
  GridAxis across_, up_;
};

// One simulated map into x, y and species (sized as the map). csr: each
// plant in turn gets the first of its points (xmin + width u, ymin + height
// u) that the window covers. hpp: each plant in turn drawn from its
// species' kernel (DrawFromKernel); focal: the same for the plants of the
// focal species only, uniformly as csr or by its kernel. labels: Fisher-Yates over the species of the
// plants that take part, from the last down. torus: offsets (width u,
// height u) for every species in order (or for the one shifted), then its
// plants moved by the offset and wrapped. On a lattice, with the same
// draws: csr picks grid points, the grid point floor(count u) of the
// count the bounds hold along each axis (both edges included); torus
// shifts by whole steps, floor(steps u) of the width and height in steps.
// thomas: each species in turn, its plants in their order placed by
// SimulateThomas (inhomogeneous with its kernel), each draw taken to its
// nearest grid point on a lattice; a species not fitted as csr places it
// (by its kernel for thomas with kernels). focal thomas: the focal species
// alone so, every other plant kept.
void SimulateForest(const ForestNullModel& model, const ForestMap& observed, const PlotEligibility& eligibility,
                    const Lattice* lattice, RandomSource& random, std::vector<double>& x, std::vector<double>& y,
                    std::vector<std::int32_t>& species, std::span<const SpeciesKernel> kernels = {});

// v moved by `offset` and wrapped into [low, low + extent).
double WrapOnTorus(double v, double offset, double low, double extent);

}  // namespace kalvor::forest

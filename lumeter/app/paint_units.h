// The paint features in other units. Besides the unit names, every value
// expressed in them changes: the normalising, minimal, maximal and tolerance
// pressures and temperatures, and the coefficients gammaIJ, whose polynomial
// gives the pressure from the temperature. Whoever rewrites a unit goes
// through here, so that the numbers always mean what the unit names say.
#pragma once

#include <string>

namespace vek {
class dataSetInterface;
struct paintFeatures;
}  // namespace vek

// Converts paint from its units to p_unit and t_unit, which it then names.
void convert_paint_units(vek::paintFeatures& paint, const std::string& p_unit, const std::string& t_unit);

// The same on the paint features' data-set node ("project/sens_paint/"):
// only the values the node holds are converted, and absent keys stay absent.
// A node without a unit key holds its values in the computation's units:
// "Pa" and "C".
void convert_paint_node_units(vek::dataSetInterface& node, const std::string& p_unit, const std::string& t_unit);

// A temperature in another unit; unchanged, to the last digit, when both name
// one unit.
double convert_paint_temperature(double t, const std::string& unit, const std::string& new_unit);

// The units of the node's paint features ("Pa" and "C" when it names none).
std::string node_pressure_unit(vek::dataSetInterface& node);
std::string node_temperature_unit(vek::dataSetInterface& node);

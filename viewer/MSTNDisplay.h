#pragma once
#include <cstdint>
#include <string>

// Showing a clash in MicroStation (module modShowClash): a temporary design in the run's temporary
// folder, copied from the seed design, with the two models attached as references and the clash
// box drawn on level 1. Everything goes through key-ins of the automation object gMSTNApp; the
// viewer state is viewer/modShowClash.h. UI thread only.
namespace qm {

// Before erasing or drawing, the display asks MicroStation for its active design through this member
// and goes on only when it is the run's temporary design.
inline constexpr const char* kMSTNActiveDesignMember = "ActiveDesignFileFullName";

// The temporary design the last show opened; the erasing and drawing key-ins go out only while
// MicroStation has it active.
extern std::string gMSTNTempDesign;

// The temporary design of the run: gTempDir and the seed file's name.
std::string MSTNTempDesign(const std::string& seedFile);
// The text of a coordinate in a key-in: the runtime's number text with "." as its separator.
std::string MSTNCoordinate(double value);

// Shows the clash: raises with "MSTNShowClash" in front of the source, after clearing the display.
void MSTNShowClash(int32_t clashId, const std::string& modelA, const std::string& modelB, int16_t scale,
                   const std::string& seedFile);
// Draws the box (colour -1 keeps the active colour), first erasing every element and afterwards
// fitting the views when eraseAndFit is set.
void MSTNPaintCube(int16_t colour, bool eraseAndFit);
// The box drawn again in colour 4, then in colour 3.
void MSTNHighLightClash();
// The box alone, redrawn with the current gScaleFactor, views fitted.
void MSTNZoom();

}  // namespace qm

#pragma once
#include <array>
#include <string>

// One AE parameter as filters, columns, lists and exports name it. The index into
// g_ParamDescriptors is the parameter identifier.
struct ParamDescriptor {
    int id = 0;
    std::string name;
    std::string caption; // the name with its unit
    float ratio = 0.0f;
    float offset = 0.0f;
    std::string unit;
    int reserved = 0;
    int IsInteger = 0; // whole values: filter and alarm limits are cut to integers, printed "%d"
};

inline constexpr int kParamDescriptorCount = 50;
inline constexpr int kDefinedParamDescriptorCount = 32; // the rest stay empty

// Read-only once the language load has run.
extern std::array<ParamDescriptor, kParamDescriptorCount> g_ParamDescriptors;

// Puts back the texts the program starts with (Chinese).
void ResetParamDescriptors();

// Refills the descriptor names and captions and the pick and caption lists from the string
// table, so that they follow the language of the run. Called once at start-up after the
// language is decided; a missing string keeps the text there was.
void BuildParamNameTable();

// True for a defined parameter that takes whole values.
bool IsIntegerParam(int paramId);

// True when name is the name external parameter n (1..12) has by default in either language:
// a name the user never gave it.
bool IsDefaultExternalParamName(const std::string& name, int n);
// A filter or alarm limit as the parameter takes it: cut towards zero for whole-valued ones.
double ParamLimitValue(int paramId, double value);

#pragma once
#include <cstdint>
#include <string>

#include "KEMView/RelGraphModel.h"

// The selected view as the view-setup panel of the ribbon asks it: the frame hands it the
// selected view of the active group through this, and tests hand it fakes of the view kinds
// that do not exist yet. Each returns 0 when the view reports nothing or refuses the values.
class IViewSetupSource {
public:
    virtual ~IViewSetupSource() = default;
    // The run-time class name, exactly as the class registry knows it.
    virtual std::string RuntimeClassName() const = 0;
    // count is also the code of the views that answer by code (1: the hit list's columns).
    virtual int GetOptions(int32_t* options, int count) = 0;
    virtual int SetOptions(const int32_t* options, int code) = 0;
    // Radius in mm, number of layers, volume in cubic metres.
    virtual int GetSphereOptions(double* options) = 0;
    virtual int GetGraphConfig(GraphConfig* config) = 0;
    virtual int SetGraphConfig(const GraphConfig* config, int code) = 0;
    // The view's own parameter filter is switched on.
    virtual bool ParamFilterActive() const = 0;
};

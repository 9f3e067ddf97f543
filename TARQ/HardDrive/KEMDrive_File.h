#pragma once
#include "HardDrive/KEMDrive.h"

// The common base of the drivers that replay recordings; it adds nothing of its own.
class CKEMDrive_File : public CKEMDrive {
public:
    const char* GetRuntimeClassName() const override { return driver_class::kFile; }
};

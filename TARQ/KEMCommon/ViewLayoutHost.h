#pragma once

class TiXmlElement;

// What the configuration reaches through the main window: the view groups' layout. The
// configuration owns this seam; a host with no view groups keeps the stored layout as it is.
class IViewLayoutHost {
public:
    virtual ~IViewLayoutHost() = default;
    virtual int LoadLayout(TiXmlElement*) { return 1; }
    virtual int SaveLayout(TiXmlElement*) { return 1; }
};

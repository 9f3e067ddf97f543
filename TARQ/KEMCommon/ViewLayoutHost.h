#pragma once

class TiXmlElement;

// What the configuration reaches through the main window: the view groups' layout.
class IViewLayoutHost {
public:
    virtual ~IViewLayoutHost() = default;
    virtual int LoadLayout(TiXmlElement* viewGroup) = 0;
    virtual int SaveLayout(TiXmlElement* viewGroup) = 0;
};

#pragma once

// The model side of an opened recording's project entity (the section loader).
class ProjectEntityModel
{
public:
    virtual ~ProjectEntityModel() = default;
};

-- General helpers every game script may use.
General = {}

function General.clamp(value, low, high)
    if value < low then return low end
    if value > high then return high end
    return value
end

-- Calls a global function only when the engine binds it.
function General.callIfBound(name, ...)
    local f = _G[name]
    if f then return f(...) end
    return nil
end

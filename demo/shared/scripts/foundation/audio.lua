-- Helpers over the audio functions; the audio subsystem binds them as it lands.
Audio = {}

function Audio.available()
    return createSample ~= nil
end

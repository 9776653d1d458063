// A scene file of four dynamic 1 m crates named "Crate1" to "Crate4", 3 m
// apart along x from the origin and 50 m up, so they fall free for seconds:
// the bodies the physics and script tests launch and judge by the closed form
// of damped flight.
#pragma once

namespace CrateScene {

const char* const kFile = R"(<?xml version="1.0"?>
<oxS version="1.6" name="Crates">
  <Materials>
    <Material name="wood" diffuseColor="0.6 0.4 0.2"/>
  </Materials>
  <Shapes>
    <IndexedFaceSet name="cube" shapeId="1">
      <Vertices>
        <v c="-0.5 -0.5 -0.5"/><v c="0.5 -0.5 -0.5"/><v c="0.5 0.5 -0.5"/><v c="-0.5 0.5 -0.5"/>
        <v c="-0.5 -0.5 0.5"/><v c="0.5 -0.5 0.5"/><v c="0.5 0.5 0.5"/><v c="-0.5 0.5 0.5"/>
      </Vertices>
      <Faces shaderlist="wood">
        <f vi="4 5 6 7" n="0 0 1 0 0 1 0 0 1 0 0 1"/>
        <f vi="1 0 3 2" n="0 0 -1 0 0 -1 0 0 -1 0 0 -1"/>
        <f vi="5 1 2 6" n="1 0 0 1 0 0 1 0 0 1 0 0"/>
        <f vi="0 4 7 3" n="-1 0 0 -1 0 0 -1 0 0 -1 0 0"/>
        <f vi="7 6 2 3" n="0 1 0 0 1 0 0 1 0 0 1 0"/>
        <f vi="0 1 5 4" n="0 -1 0 0 -1 0 0 -1 0 0 -1 0"/>
      </Faces>
    </IndexedFaceSet>
  </Shapes>
  <Scene>
    <Shape name="Crate1" ref="cube" dynamic="true" translation="0 50 0"/>
    <Shape name="Crate2" ref="cube" dynamic="true" translation="3 50 0"/>
    <Shape name="Crate3" ref="cube" dynamic="true" translation="6 50 0"/>
    <Shape name="Crate4" ref="cube" dynamic="true" translation="9 50 0"/>
  </Scene>
</oxS>
)";

} // namespace CrateScene

#version 130
// The quad comes in clip coordinates (-1..1). The picture's first row sits at
// the top of the view and its first column at the left.
out vec2 tex_coord;

void main() {
  gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);
  tex_coord = vec2(gl_Vertex.x * 0.5 + 0.5, 0.5 - gl_Vertex.y * 0.5);
}

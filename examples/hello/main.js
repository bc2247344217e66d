// The smallest application: one greeting.
const greeting = "Hello from qel";
console.log(greeting);
export default greeting;
